// The recoil page in the real main window (offscreen): selection, the clamped edits written to
// the pattern file, the ends of the bullet row, import limits through the file dialog.
#include "../app/app_fixture.h"

#include "kavrel/macros/recoil.h"
#include "kavrel/macros/recoil_page.h"
#include "kavrel/os/ini.h"

#include <QLineEdit>
#include <QTest>

namespace kavrel::app::test {
namespace {

using macros::recoilPageState;

// Fixture that opens the mouse's recoil page. Its helpers look controls up inside the mouse panel
// and act only on widgets that are visible and enabled.
class RecoilPageTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        showNow();
        ASSERT_TRUE(st::click(*window, QStringLiteral("ms_tab")));
        ASSERT_TRUE(st::click(*window, QStringLiteral("ms_cursor_Op_tab")));
        st::processEvents(20);
    }
    // The keyboard panel holds a copy of the page under the same names: these reach the mouse's.
    skin::Control* ms(const QString& name) {
        skin::Control* panel = window->find(QStringLiteral("ms_tab_panel"));
        return panel ? panel->findChild(name) : nullptr;
    }
    QWidget* usable(const QString& name) {
        skin::Control* c = ms(name);
        // Both the control and its widget must be visible and enabled, so clicking or typing into
        // a hidden or disabled control fails instead of acting.
        if (!c || !c->isVisibleOnScreen() || !c->isEnabled()) return nullptr;
        QWidget* w = c->existingWidget();
        return w && w->isVisible() && w->isEnabled() ? w : nullptr;
    }
    bool click(const char* name) {
        QWidget* w = usable(QLatin1String(name));
        if (!w) return false;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        st::processEvents();
        return true;
    }
    bool type(const char* name, const QString& t) {
        auto* le = qobject_cast<QLineEdit*>(usable(QLatin1String(name)));
        if (!le) return false;
        QTest::mouseClick(le, Qt::LeftButton, Qt::NoModifier, le->rect().center());
        // Ctrl+A selects the current text, so the typed value replaces it instead of being
        // appended.
        QTest::keyClick(le, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(le, t);
        st::processEvents();
        return true;
    }
    QString text(const char* name) {
        auto* c = ms(QLatin1String(name));
        return c ? c->text() : QStringLiteral("<none>");
    }
    fs::path pattern(int g) const {
        // Pattern g lives in name_{g+1}.cur, so pattern 0 is name_1.cur.
        return root_ / "home" / "Documents" / "Drovik Morv TZ814" / "ms" / ("name_" + std::to_string(g + 1) + ".cur");
    }
    // Returns an empty string when the key is absent.
    std::string action(int g, int i) { return os::readProfileString(pattern(g), "MACROACTION", std::to_string(i), ""); }
};

TEST_F(RecoilPageTest, StartsOnTheFirstBulletOfTheFirstPattern) {
    EXPECT_EQ(recoilPageState().pattern, 0u);
    EXPECT_EQ(recoilPageState().bullet, std::optional<std::size_t>(0));
    // The edits show the factory values of pattern 0's first bullet, and the index label counts
    // from 1.
    const macros::Bullet b = macros::factoryPatternBullets(0)[0];
    EXPECT_EQ(text("ms_cursor_y_eidt"), QString::number(b.y));
    EXPECT_EQ(text("ms_cursor_delay_eidt"), QString::number(b.delay));
    EXPECT_EQ(text("bullet_select_index"), QStringLiteral("1"));
}

TEST_F(RecoilPageTest, HorizontalEditClampsAndWritesTheBullet) {
    ASSERT_TRUE(click("ms_bullet_op_2"));
    ASSERT_EQ(recoilPageState().bullet, std::optional<std::size_t>(2));
    // The label is one-based, so bullet 2 shows 3.
    EXPECT_EQ(text("bullet_select_index"), QStringLiteral("3"));
    ASSERT_TRUE(type("ms_cursor_x_eidt", QStringLiteral("300")));
    st::processEvents(20);
    // 300 is clamped to 255.
    EXPECT_EQ(text("ms_cursor_x_eidt"), QStringLiteral("255"));
    auto a = macros::parseRecord(action(0, 16));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->delay(), 0u);
    // The mask drops the top bit of kind, so the check holds whether or not that bit is set. After
    // the direction check the bit is set, giving 132.
    EXPECT_EQ(a->kind & 0x7F, 4);
    EXPECT_EQ(a->code, 255);
    // The direction check makes it a left move.
    ASSERT_TRUE(click("ms_cursor_x_check"));
    st::processEvents(20);
    EXPECT_EQ(action(0, 16), "0,0,132,255,1,mouse_move_to_left_text");
    EXPECT_EQ(text("ms_cursor_x_check"), QStringLiteral("mouse_move_to_left_text"));
}

TEST_F(RecoilPageTest, TheEndsOfTheBulletRow) {
    // At bullet 0, going back stays at 0.
    ASSERT_TRUE(click("bullet_selected_prev"));
    EXPECT_EQ(recoilPageState().bullet, std::optional<std::size_t>(0));
    ASSERT_TRUE(click("ms_bullet_op_29"));
    // At bullet 29, the last one, going forward stays put.
    ASSERT_TRUE(click("bullet_selected_next"));
    EXPECT_EQ(recoilPageState().bullet, std::optional<std::size_t>(29));
    ASSERT_TRUE(click("bullet_selected_prev"));
    EXPECT_EQ(recoilPageState().bullet, std::optional<std::size_t>(28));
    // A second click on the selected bullet closes the editor.
    ASSERT_TRUE(click("ms_bullet_op_28"));
    EXPECT_FALSE(recoilPageState().bullet);
    EXPECT_FALSE(ms(QStringLiteral("cursor_edit_layout"))->isEnabled());
}

TEST_F(RecoilPageTest, ImportRefusesMoreThan180Actions) {
    // Writes count identical down-move records to n<count>.cur under root_ and returns its path
    // for the file dialog.
    auto file = [&](int count) {
        std::string text = "[MACROACTIONCOUNT]\r\ncount=" + std::to_string(count) + "\r\n[MACROACTION]\r\n";
        for (int i = 0; i < count; ++i) text += std::to_string(i) + "=0,0,5,7,0,mouse_move_to_down_text\r\n";
        std::ofstream(root_ / ("n" + std::to_string(count) + ".cur"), std::ios::binary) << text;
        return QString::fromStdString((root_ / ("n" + std::to_string(count) + ".cur")).string());
    };
    ASSERT_TRUE(click("ms_gun_op_1"));
    EXPECT_EQ(recoilPageState().pattern, 1u);
    // Kept to show that a refused import leaves the pattern file untouched.
    const std::string before = action(1, 5);
    {
        BoxWatcher boxes;
        // 181 records are one over the limit, and the refusal appears as a single message box.
        st::answerNextFileDialog(file(181));
        ASSERT_TRUE(click("ms_bulletdate_import_btn"));
        ASSERT_TRUE(st::waitUntil([&] { return boxes.boxes() == 1; }));
        EXPECT_EQ(action(1, 5), before);
    }
    // 180 records are accepted and replace the pattern's records.
    st::answerNextFileDialog(file(180));
    ASSERT_TRUE(click("ms_bulletdate_import_btn"));
    st::processEvents(20);
    EXPECT_EQ(action(1, 5), "0,0,5,7,0,mouse_move_to_down_text");
    // The selected bullet's vertical edit now shows the imported code 7.
    EXPECT_EQ(text("ms_cursor_y_eidt"), QStringLiteral("7"));
}

} // namespace
} // namespace kavrel::app::test
