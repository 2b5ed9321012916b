// "main.ini", the machine-store language preset, the language switch, the stored background
// and the skin-changed receiver.
#include "app_fixture.h"

#include "kavrel/skin/menu.h"
#include "kavrel/ui/skin_changed.h"

namespace kavrel::app::test {
namespace {

// The preset runs at every start and wins over "main.ini"; without a readable store value
// "main.ini" decides.
TEST_F(AppTest, LanguagePresetAtStart) {
    // Each row clears both stores, sets the machine-store value and the "main.ini" value when
    // given, starts, and checks what "main.ini" holds afterwards and which language is active.
    // Store "2020" becomes "1" (cn_zh), "3030" becomes "2" (cn_tw) and "1010" becomes "0" (en).
    // The value "garbage" also rewrites "main.ini", from "2" to "0".
    struct Case {
        const char* store;      // nullptr: no value
        const char* before;     // nullptr: no main.ini
        const char* after;      // LANGUAGE after start ("absent": not written)
        const char* language;
    };
    const Case cases[] = {
        {nullptr, nullptr, "absent", "en"},
        {"2020", "0", "1", "cn_zh"},
        {"3030", "0", "2", "cn_tw"},
        {"1010", "1", "0", "en"},
        {"garbage", "2", "0", "en"},
        {nullptr, "2", "2", "cn_tw"},
        {nullptr, "1", "1", "cn_zh"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Both files go before every row, so a row's result never depends on what an earlier start
        // wrote.
        fs::remove(mainIni(), ec);
        fs::remove(os::machineStoreFile(), ec);
        if (c.store) {
            ASSERT_TRUE(os::machineStoreWrite("LANGUAGE", c.store));
        }
        if (c.before) {
            writeMainIni("LANGUAGE", c.before);
        }
        start();
        EXPECT_EQ(readMainIni("LANGUAGE"), c.after) << (c.store ? c.store : "-") << "/" << (c.before ? c.before : "-");
        EXPECT_EQ(skin::language(), c.language) << (c.store ? c.store : "-") << "/" << (c.before ? c.before : "-");
        // Destroying the window makes the next row's start() build a new one, which runs the
        // preset again.
        window.reset();
    }
}

TEST_F(AppTest, LanguageFilesFollowTheStoredValue) {
    // "2" selects the traditional files, so the mouse tab shows that file's text.
    writeMainIni("LANGUAGE", "2");
    start();
    EXPECT_EQ(window->find("ms_tab")->displayText(), skin::text("app_tab_mouse"));
    EXPECT_EQ(skin::text("app_tab_mouse"), "滑鼠");
}

// Each of the three menu items switches and stores its language; the traditional choice
// survives the next start's preset.
TEST_F(AppTest, LanguageSwitchWritesBothStores) {
    // The rows run in order on one window, each switch starting from the previous one's language.
    // The last row switches back to traditional, so the restart below begins from "2" and "3030".
    start();
    struct Case {
        const char* item;
        const char* language;
        const char* stored;
        const char* store;
        const char* mouseTab;
    };
    const Case cases[] = {
        {"lan_cn", "cn_zh", "1", "2020", "鼠标"},
        {"lan_sn", "cn_tw", "2", "3030", "滑鼠"},
        {"lan_en", "en", "0", "1010", "Mouse"},
        {"lan_sn", "cn_tw", "2", "3030", "滑鼠"},
    };
    for (const Case& c : cases) {
        skin::MenuCommand command;
        // Only the name is set; OnMenuCommandName dispatches on it the way a clicked menu item
        // would.
        command.name = QString::fromLatin1(c.item);
        window->OnMenuCommandName(command);
        EXPECT_EQ(skin::language(), c.language) << c.item;
        EXPECT_EQ(readMainIni("LANGUAGE"), c.stored) << c.item;
        EXPECT_EQ(machineValue(), c.store) << c.item;
        EXPECT_EQ(window->find("ms_tab")->displayText(), QString::fromUtf8(c.mouseTab)) << c.item;
    }
    // The new start reads store value "3030", and the preset turns that into "2" and cn_tw again.
    window.reset();
    start();
    EXPECT_EQ(skin::language(), "cn_tw");
    EXPECT_EQ(readMainIni("LANGUAGE"), "2");
}

TEST_F(AppTest, LanguageSwitchStillWorksWhenTheStoreIsNotWritable) {
    // A file where the store's folder should be: the store cannot be written.
    std::error_code ec;
    // The grandparent is created first so that a plain file can take the folder's place. Any store
    // write below it then fails.
    fs::create_directories(os::machineStoreFile().parent_path().parent_path(), ec);
    fs::remove_all(os::machineStoreFile().parent_path(), ec);
    { std::ofstream(os::machineStoreFile().parent_path()) << "x"; }
    start();
    // Index 1 gives cn_zh and "1" in "main.ini". The store stays "absent", and the switch does not
    // fail because of it.
    window->SwitchLanguage(1);
    EXPECT_EQ(skin::language(), "cn_zh");
    EXPECT_EQ(readMainIni("LANGUAGE"), "1");
    EXPECT_EQ(machineValue(), "absent");
}

TEST_F(AppTest, StoredBackgroundIsAppliedAtStart) {
    struct Case {
        const char* flags;
        const char* image;
        bool applied;
    };
    // Only FLAGS "1" applies the stored image, with background colour 0. FLAGS "0" and "7" keep
    // the skin's default image and a non-zero colour.
    const Case cases[] = {{"1", "skinbg/ember.svg", true}, {"0", "skinbg/ember.svg", false}, {"7", "skinbg/ember.svg", false}};
    for (const Case& c : cases) {
        writeMainIni("FLAGS", c.flags);
        writeMainIni("IMAGE", c.image);
        start();
        skin::Control* root = window->find("root");
        ASSERT_NE(root, nullptr);
        if (c.applied) {
            EXPECT_EQ(root->bkImage(), c.image) << c.flags;
            EXPECT_EQ(root->bkColor(), 0u) << c.flags;
        } else {
            EXPECT_EQ(root->bkImage(), "common/background.png") << c.flags;
            EXPECT_NE(root->bkColor(), 0u) << c.flags;
        }
        window.reset();
    }
}

TEST_F(AppTest, SkinChangeReachesRoot) {
    start();
    skin::Control* root = window->find("root");
    // A true first field broadcasts a colour: the root takes it and drops its image. A false one
    // broadcasts an image, which sets the colour to 0.
    ui::SkinChangedParam colour{true, 0xFF223344, {}};
    ui::SkinChangedObserver::instance().Broadcast(colour);
    EXPECT_EQ(root->bkColor(), 0xFF223344u);
    EXPECT_TRUE(root->bkImage().isEmpty());
    ui::SkinChangedParam image{false, 0xFF223344, "skinbg/glacier.svg"};
    ui::SkinChangedObserver::instance().Broadcast(image);
    EXPECT_EQ(root->bkColor(), 0u);
    EXPECT_EQ(root->bkImage(), "skinbg/glacier.svg");
    // A destroyed window leaves the observer.
    const int receivers = ui::SkinChangedObserver::instance().count();
    window.reset();
    EXPECT_EQ(ui::SkinChangedObserver::instance().count(), receivers - 1);
}

TEST_F(AppTest, TextQueryAnswersItsTwoIds) {
    start();
    skin::setLanguage("en");
    // The ids match without regard to case. Their answers follow the language set just before, not
    // the one chosen at start.
    EXPECT_EQ(window->QueryControlText("TitleText"), QString("Duilib Demo v1.1"));
    EXPECT_EQ(window->QueryControlText("hometext"), QString("{a}Home Page{/a}"));
    skin::setLanguage("cn_tw");
    EXPECT_EQ(window->QueryControlText("titletext"), QString("mouse"));
    EXPECT_EQ(window->QueryControlText("HOMETEXT"), QString("{a}演示官网{/a}"));
    // A key the text tables know is still not one of the two ids, so the query has no value.
    EXPECT_FALSE(window->QueryControlText("app_tab_mouse").has_value());
}

} // namespace
} // namespace kavrel::app::test
