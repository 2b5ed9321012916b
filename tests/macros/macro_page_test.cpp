// The mouse's macro page in the real main window (offscreen): inserting, editing one action,
// clamping, the dirty guard on leaving, and the store operations behind the buttons.
#include "../app/app_fixture.h"

#include "kavrel/keys/key_state.h"
#include "kavrel/macros/macro_page.h"
#include "kavrel/macros/macro_store.h"
#include "kavrel/os/ini.h"
#include "kavrel/skin/lists.h"

#include <QTest>

namespace kavrel::app::test {
namespace {

using macros::MacroAction;
using macros::macroPageState;

// Fixture that drives the mouse's macro page through the shown main window. Its helpers seed the
// on-disk index before start, click list rows and buttons, and read the page's action list back as
// record text.
class MacroPageTest : public AppTest {
protected:
    // The mouse's macro folder inside the fixture's temporary home, where the page finds
    // msMacro.ini and the .mac files.
    fs::path msFolder() const { return root_ / "home" / "Documents" / "Drovik Morv TZ814" / "ms"; }
    // A stored macro before the window starts: the page selects the last one.
    void storeMacro(const std::string& name, const std::string& records) {
        fs::create_directories(msFolder());
        const fs::path index = msFolder() / "msMacro.ini";
        // The new name takes the key equal to the current count, and the count is then raised by
        // one, so names stay numbered from 0 without gaps.
        const int n = os::readProfileInt(index, "MACROCOUNT", "count");
        os::writeProfileString(index, "MACRONAME", std::to_string(n), name);
        os::writeProfileString(index, "MACROCOUNT", "count", std::to_string(n + 1));
        // Written in binary mode so the CRLF line ends reach the file unchanged.
        std::ofstream(msFolder() / (name + ".mac"), std::ios::binary) << records;
    }
    void open() {
        start();
        showNow();
        ASSERT_TRUE(st::click(*window, QStringLiteral("ms_tab")));
        ASSERT_TRUE(st::click(*window, QStringLiteral("ms_macro_Op_tab")));
        // Lets the page finish loading the selected macro before the test inspects it.
        st::processEvents(20);
    }
    bool clickRow(int i) {
        auto* list = window->find<skin::List>(QStringLiteral("ms_Macro_list"));
        skin::Control* row = list ? list->itemAt(i) : nullptr;
        QWidget* w = row ? row->existingWidget() : nullptr;
        // A missing or hidden row reports failure, so the caller's ASSERT stops the test instead
        // of clicking nothing.
        if (!w || !w->isVisible()) return false;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        st::processEvents(10);
        return true;
    }
    std::vector<std::string> records() {
        std::vector<std::string> out;
        // Reads the page's live action list rather than the file, so unsaved edits show up here.
        for (const auto& a : macroPageState(DeviceKind::Mouse).actions) out.push_back(macros::recordText(a));
        return out;
    }
    QString text(const char* name) { return window->find(QLatin1String(name))->text(); }
    bool click(const char* name) { return st::click(*window, QLatin1String(name)); }
};

TEST_F(MacroPageTest, InsertOrderAndSave) {
    open();
    ASSERT_TRUE(click("ms_macro_btn_name_add"));
    // Adding selects the new macro, which is index 0 in an empty store.
    ASSERT_EQ(macroPageState(DeviceKind::Mouse).macro, std::optional<std::size_t>(0));
    ASSERT_TRUE(click("ms_macro_btn_shubiao"));
    ASSERT_TRUE(click("ms_macro_inset_leftkey_btn"));
    // Down and up insert a press (kind 129) and a release (kind 1) of the left button, each with
    // delay 50.
    ASSERT_TRUE(click("ms_macro_inset_leftkeydown_btn"));
    ASSERT_TRUE(click("ms_macro_inset_leftkeyup_btn"));
    EXPECT_EQ(records(), (std::vector<std::string>{"50,0,129,1,1,mouse_key_left", "50,0,1,1,0,mouse_key_left"}));
    ASSERT_TRUE(click("ms_macro_inset_rightkey_btn")); // opens its panel, closes the left one
    EXPECT_FALSE(window->find(QStringLiteral("ms_macro_inset_leftkey_tab"))->isVisible());
    // The new press lands at index 1, ahead of the left release, rather than at the end of the
    // list.
    ASSERT_TRUE(click("ms_macro_inset_rightkeydown_btn"));
    EXPECT_EQ(records()[1], "50,0,129,2,1,mouse_key_right");
    EXPECT_EQ(records()[2], "50,0,1,1,0,mouse_key_left");
    EXPECT_TRUE(macroPageState(DeviceKind::Mouse).dirty);

    // Saving clears the dirty flag, hides the save/cancel panel and writes all three records, with
    // their count, to name_1.mac.
    ASSERT_TRUE(click("ms_macro_btn_save"));
    EXPECT_FALSE(macroPageState(DeviceKind::Mouse).dirty);
    EXPECT_FALSE(window->find(QStringLiteral("ms_macro_tab_saveorcancel"))->isVisible());
    EXPECT_EQ(os::readProfileString(msFolder() / "name_1.mac", "MACROACTION", "1"), "50,0,129,2,1,mouse_key_right");
    EXPECT_EQ(os::readProfileInt(msFolder() / "name_1.mac", "MACROACTIONCOUNT", "count"), 3);
}

TEST_F(MacroPageTest, EditingAKeyboardAction) {
    // The stored macro holds a keyboard LShift press followed by a left-button press.
    storeMacro("keys", "[MACROACTIONCOUNT]\r\ncount=2\r\n[MACROACTION]\r\n0=10,0,137,2,1,keyboard_key_LShift\r\n"
                       "1=0,0,129,1,1,mouse_key_left\r\n");
    open();
    ASSERT_EQ(macroPageState(DeviceKind::Mouse).actions.size(), 2u);
    ASSERT_TRUE(clickRow(0));
    EXPECT_EQ(window->find<skin::Combo>(QStringLiteral("ms_macro_combo_keyselect"))->currentSel(), 1); // LShift
    EXPECT_EQ(window->find<skin::Combo>(QStringLiteral("ms_macro_combo_upordown"))->currentSel(), 1);  // down
    // Choosing entry 0 (up) clears the press bit, so kind 137 becomes 9 and isDown becomes 0,
    // while the delay and code stay the same.
    ASSERT_TRUE(st::selectItem(*window, QStringLiteral("ms_macro_combo_upordown"), 0));
    EXPECT_EQ(records()[0], "10,0,9,2,0,keyboard_key_LShift");
    // The delay edit clamps to 65535.
    ASSERT_TRUE(st::typeText(*window, QStringLiteral("ms__macro_edit_ActionDelay"), QStringLiteral("70000")));
    EXPECT_EQ(text("ms__macro_edit_ActionDelay"), QStringLiteral("65535"));
    // 65535 is stored as low byte 255 and high byte 255.
    EXPECT_EQ(records()[0], "255,255,9,2,0,keyboard_key_LShift");
    // A button action turned into a movement starts at distance 0.
    ASSERT_TRUE(clickRow(1));
    // Entry 12 of the movement combo gives the up move: the button code becomes the distance 0 and
    // the kind becomes 133.
    ASSERT_TRUE(st::selectItem(*window, QStringLiteral("ms_macro_combo_mouselect"), 12));
    EXPECT_EQ(records()[1], "0,0,133,0,1,mouse_move_to_up_text");
    EXPECT_TRUE(window->find(QStringLiteral("ms_macro_tab_mou_pointer_skewing"))->isVisible());
}

TEST_F(MacroPageTest, UnsavedChangesKeepThePage) {
    open();
    ASSERT_TRUE(click("ms_macro_btn_name_add"));
    ASSERT_TRUE(click("ms_macro_btn_shubiao"));
    ASSERT_TRUE(click("ms_macro_inset_moveupkey_btn"));
    ASSERT_TRUE(macroPageState(DeviceKind::Mouse).dirty);
    // BoxWatcher counts the message boxes shown from here on and keeps their texts.
    BoxWatcher boxes;
    // Leaving for another tab while the macro is dirty shows message_text_3, and the macro tab
    // stays selected.
    ASSERT_TRUE(click("ms_deng_Op_tab"));
    ASSERT_TRUE(st::waitUntil([&] { return boxes.boxes() >= 1; }));
    EXPECT_EQ(boxes.texts[0], skin::text(QStringLiteral("message_text_3")));
    EXPECT_TRUE(window->find<skin::Option>(QStringLiteral("ms_macro_Op_tab"))->isSelected());
    // Adding another macro is refused while dirty; options on the page itself are not guarded.
    ASSERT_TRUE(click("ms_macro_btn_name_add"));
    ASSERT_TRUE(st::waitUntil([&] { return boxes.boxes() >= 2; }));
    // The refused add leaves the store with its single macro.
    EXPECT_EQ(macros::storeOf(DeviceKind::Mouse).count(), 1u);
    ASSERT_TRUE(click("ms_macro_tab_record"));
    st::processEvents(50);
    // No further box appeared, so the record option opened without the dirty guard.
    EXPECT_EQ(boxes.boxes(), 2);
}

TEST_F(MacroPageTest, DeletingFixesTheKeyBlocks) {
    // Three empty macros a, b and c, whose index order gives them the macro numbers 0, 1 and 2.
    for (const char* n : {"a", "b", "c"}) storeMacro(n, "[MACROACTIONCOUNT]\r\ncount=0\r\n");
    open();
    // Select macro b (index 1); button 3 of block 2 plays c, button 5 of block 0 plays b.
    ASSERT_TRUE(st::selectItem(*window, QStringLiteral("ms_MacroName_list"), 1));
    keys::keyBlock(DeviceKind::Mouse, 2).setSlot(3, {keys::KeyType::Macro, 2, 1});
    keys::keyBlock(DeviceKind::Mouse, 0).setSlot(5, {keys::KeyType::MacroRepeat, 1, 4});
    // "Still used" and "really delete" are both answered yes.
    auto confirm = std::make_shared<QTimer>();
    // Every 20 ms this answers whichever message box is open with 1, so it covers both
    // confirmations without depending on their order.
    QObject::connect(confirm.get(), &QTimer::timeout, [] {
        if (auto* box = ui::CMsgWnd::activeWindow(); box && box->isVisible()) box->close(1);
    });
    confirm->start(20);
    ASSERT_TRUE(click("ms_macro_btn_name_sub"));
    // The deletion completes only after the dialogs are answered, so the test waits for the count
    // to drop instead of checking right after the click.
    ASSERT_TRUE(st::waitUntil([] { return macros::storeOf(DeviceKind::Mouse).count() == 2; }));
    confirm->stop();
    EXPECT_EQ(macros::storeOf(DeviceKind::Mouse).names(), (std::vector<std::string>{"a", "c"}));
    // c moved from index 2 to index 1 and the slot follows it, while the slot that played b falls
    // back to the default key block's slot.
    EXPECT_EQ(keys::keyBlock(DeviceKind::Mouse, 2).slot(3), (keys::KeyFunction{keys::KeyType::Macro, 1, 1}));
    EXPECT_EQ(keys::keyBlock(DeviceKind::Mouse, 0).slot(5), keys::defaultKeyBlock(DeviceKind::Mouse).slot(5));
    // The index is rewritten with default pattern names, and b's file is removed from the folder.
    EXPECT_EQ(os::readProfileString(msFolder() / "msMacro.ini", "CURSORNAME", "0"), "name_1");
    EXPECT_FALSE(fs::exists(msFolder() / "b.mac"));
}

} // namespace
} // namespace kavrel::app::test
