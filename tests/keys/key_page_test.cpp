// The button pages on the real main window (offscreen Qt widgets, private HOME): selecting keys,
// the function editor, the labels and tooltips, key capture in the window, and the write to the
// emulator process.
#include "../app/app_fixture.h"
#include "../device/devsim.h"

#include "kavrel/device/protocol.h"
#include "kavrel/device/workers.h"
#include "kavrel/hid/hid.h"
#include "kavrel/keys/key_io.h"
#include "kavrel/keys/key_page.h"
#include "kavrel/keys/key_slot_map.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/keys/key_tables.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/tables.h"
#include "kavrel/mouse/live.h"
#include "kavrel/os/folders.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/resources.h"

#include <QKeyEvent>
#include <QTest>

namespace kavrel::keys {
namespace {

namespace st = kavrel::skin::testing;
using app::test::AppTest;
using app::test::BoxWatcher;

constexpr KeyFunction kLeft{0x10, 0x01, 0};

class KeyPageTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        resetKeyState();
        mouse::resetMouseState();
        lighting::resetLightingState();
    }
    void TearDown() override {
        AppTest::TearDown();
        hid::setRoots({});
        resetKeyState();
    }

    void openMousePage() {
        start();
        showNow();
        // The mouse's on-board slot 0 holds its factory table (whatever the first-run profile
        // files brought).
        keyBlock(DeviceKind::Mouse, 0) = defaultKeyBlock(DeviceKind::Mouse);
        refreshKeyPage(DeviceKind::Mouse);
        ASSERT_TRUE(st::click(*window, "ms_tab"));
        ASSERT_TRUE(st::click(*window, "ms_key_Op_tab"));
        st::processEvents(20);
    }

    // A keyboard whose factory table holds the layout's records of the first n positions in
    // slot order, as the keyboard reports them.
    void prepareKeyboard(std::size_t n) {
        KeyBlock& defaults = defaultKeyBlock(DeviceKind::Keyboard);
        for (std::size_t j = 0; j < n; ++j) defaults.setSlot(j, keyboardLayoutTable()[j]);
        keyBlock(DeviceKind::Keyboard, 0) = defaults;
        deviceInfo(DeviceKind::Keyboard).bytes[5] = static_cast<std::uint8_t>(n);
        buildKeySlotMap(defaults, n, keySlotMap());
    }

    skin::Control* find(const char* name) { return window->find(QString::fromLatin1(name)); }
    skin::Control* inPage(const char* page, const char* name) {
        return window->find(QString::fromLatin1(page))->findChild(QString::fromLatin1(name));
    }
    QString tr(const char* key) { return skin::text(QString::fromLatin1(key)); }
    KeyFunction mouseSlot(std::size_t s) { return keyBlock(DeviceKind::Mouse, 0).slot(s); }
    bool typeInto(const char* edit, const char* text) { return st::typeText(*window, QString::fromLatin1(edit), QString::fromLatin1(text)); }
};

TEST_F(KeyPageTest, TheOnlyLeftButtonStaysLockedUntilAnotherButtonIsALeftButton) {
    openMousePage();
    {
        BoxWatcher boxes;
        ASSERT_TRUE(st::click(*window, "ms_key_0"));
        ASSERT_TRUE(st::waitUntil([&] { return boxes.boxes() == 1; }));
        EXPECT_EQ(boxes.texts[0], tr("message_text_6"));
    }
    EXPECT_FALSE(find("ms_tab_function")->isEnabled());
    EXPECT_EQ(mouseSlot(0), kLeft);

    // The right button becomes a second left button.
    ASSERT_TRUE(st::click(*window, "ms_key_2"));
    EXPECT_TRUE(find("ms_tab_function")->isEnabled());
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 1));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_11", 0));
    EXPECT_EQ(mouseSlot(2), kLeft);
    EXPECT_EQ(find("ms_key_2")->text(), tr("mouse_key_left"));

    BoxWatcher none;
    ASSERT_TRUE(st::click(*window, "ms_key_0"));
    st::processEvents(100);
    EXPECT_EQ(none.boxes(), 0);
    EXPECT_TRUE(find("ms_tab_function")->isEnabled());
    // Slot 0 holds its factory record: the default category is shown.
    EXPECT_EQ(window->find<skin::Combo>("ms_key_fct_combo")->currentSel(), 0);
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 1));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_11", 2));
    EXPECT_EQ(mouseSlot(0), (KeyFunction{0x10, 0x02, 0}));
}

TEST_F(KeyPageTest, SwingEditsAreClampedAndMakeTheRecord) {
    openMousePage();
    ASSERT_TRUE(st::click(*window, "ms_key_3"));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 2));
    EXPECT_TRUE(find("ms_tab_function_2")->isVisible());
    EXPECT_FALSE(find("ms_tab_function_0")->isVisible());
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_12", 1));
    ASSERT_TRUE(typeInto("ms_key_fct_edit_15", "200"));
    ASSERT_TRUE(typeInto("ms_key_fct_edit_17", "3"));
    ASSERT_TRUE(typeInto("ms_key_fct_edit_20", "20"));
    EXPECT_EQ(find("ms_key_fct_edit_15")->text(), "127");
    EXPECT_EQ(find("ms_key_fct_edit_20")->text(), "15");
    EXPECT_EQ(mouseSlot(3), (KeyFunction{0x11, 0x3F, 0xFF}));
    EXPECT_EQ(find("ms_key_3")->text(), tr("mouse_key_right_Swing"));

    // Shown again from the record: the vertical twin fills its own edits.
    keyBlock(DeviceKind::Mouse, 0).setSlot(4, {0x12, 0x5A, 0x03});
    ASSERT_TRUE(st::click(*window, "ms_key_4"));
    EXPECT_EQ(window->find<skin::Combo>("ms_key_fct_combo")->currentSel(), 3);
    EXPECT_EQ(window->find<skin::Combo>("ms_key_fct_combo_13")->currentSel(), 0);
    EXPECT_EQ(find("ms_key_fct_edit_16")->text(), "3");
    EXPECT_EQ(find("ms_key_fct_edit_18")->text(), "5");
    EXPECT_EQ(find("ms_key_fct_edit_19")->text(), "10");

    // The fire key's first value is never empty or 0; the second is cut at 255.
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 5));
    ASSERT_TRUE(typeInto("ms_key_fct_edit_11", "0"));
    EXPECT_EQ(find("ms_key_fct_edit_11")->text(), "1");
    ASSERT_TRUE(typeInto("ms_key_fct_edit_12", "999"));
    EXPECT_EQ(find("ms_key_fct_edit_12")->text(), "255");
    EXPECT_EQ(mouseSlot(4), (KeyFunction{0x14, 1, 255}));
}

TEST_F(KeyPageTest, MacroPlayedANumberOfTimes) {
    const auto folder = os::deviceFolder("ms");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(os::writeProfileString(folder / "msMacro.ini", "MACROCOUNT", "count", "2"));
    ASSERT_TRUE(os::writeProfileString(folder / "msMacro.ini", "MACRONAME", "0", "reload"));
    ASSERT_TRUE(os::writeProfileString(folder / "msMacro.ini", "MACRONAME", "1", "combo"));
    openMousePage();
    ASSERT_TRUE(st::click(*window, "ms_key_4"));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 9));
    EXPECT_EQ(window->find<skin::Combo>("ms_key_fct_combo_23")->count(), 2);
    // No macro chosen yet: nothing is stored.
    EXPECT_EQ(mouseSlot(4), defaultKeyBlock(DeviceKind::Mouse).slot(4));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_23", 1));
    EXPECT_EQ(mouseSlot(4), (KeyFunction{0x70, 1, 0}));
    EXPECT_EQ(find("ms_key_4")->text(), "combo");

    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_24", 4));
    EXPECT_TRUE(find("ms_tab_function_26")->isVisible());
    EXPECT_EQ(mouseSlot(4), (KeyFunction{0x71, 1, 0}));
    ASSERT_TRUE(typeInto("ms_key_fct_edit_25", "0"));
    EXPECT_EQ(find("ms_key_fct_edit_25")->text(), "1");
    EXPECT_EQ(mouseSlot(4), (KeyFunction{0x71, 1, 1}));
    ASSERT_TRUE(typeInto("ms_key_fct_edit_25", "300"));
    EXPECT_EQ(mouseSlot(4), (KeyFunction{0x71, 1, 255}));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_24", 2));
    EXPECT_FALSE(find("ms_tab_function_26")->isVisible());
    EXPECT_EQ(mouseSlot(4), (KeyFunction{0x70, 1, 2}));
}

TEST_F(KeyPageTest, DefaultCategoryAndResetRestoreTheFactoryRecordAndLabel) {
    openMousePage();
    ASSERT_TRUE(st::click(*window, "ms_key_1"));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 7));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_21", 6));
    EXPECT_EQ(mouseSlot(1), (KeyFunction{0x30, 0xE9, 0x00}));
    EXPECT_EQ(find("ms_key_1")->text(), tr("media_vol_add"));
    EXPECT_EQ(find("ms_key_1")->toolTip(), tr("media_vol_add"));

    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 0));
    EXPECT_EQ(mouseSlot(1), (KeyFunction{0x10, 0x04, 0}));
    EXPECT_EQ(find("ms_key_1")->text(), tr("mouse_key_middle"));

    // The reset button does the same from any category.
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 4));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_14", 2));
    EXPECT_EQ(mouseSlot(1), (KeyFunction{0xA0, 0x02, 0}));
    ASSERT_TRUE(st::click(*window, "ms_key_butt_keydefalut"));
    EXPECT_EQ(mouseSlot(1), (KeyFunction{0x10, 0x04, 0}));
    EXPECT_EQ(window->find<skin::Combo>("ms_key_fct_combo")->currentSel(), 0);
    EXPECT_EQ(find("ms_key_1")->text(), tr("mouse_key_middle"));
}

// The labels are translated by the page: they are in the stored language from the start (the
// window is built while its first language file is loaded) and follow a switch.
TEST_F(KeyPageTest, LabelsFollowTheLanguage) {
    start();
    const QString english = find("ms_key_1")->text();
    EXPECT_EQ(english, tr("mouse_key_middle"));
    window->SwitchLanguage(1);
    EXPECT_EQ(find("ms_key_1")->text(), tr("mouse_key_middle"));
    EXPECT_NE(find("ms_key_1")->text(), english);
    window->SwitchLanguage(0);
    EXPECT_EQ(find("ms_key_1")->text(), english);
}

TEST_F(KeyPageTest, HoverShowsTheButtonOnTheMouse) {
    openMousePage();
    skin::Control* picture = find("ms_key_5_0");
    ASSERT_TRUE(st::hover(*window, "ms_key_5"));
    EXPECT_EQ(picture->bkImage(), "file='ms/key_dpi_down.png'");
    ASSERT_TRUE(st::unhover(*window, "ms_key_5"));
    EXPECT_EQ(picture->bkImage(), "file='ms/key_dpi_normal.png'");
}

TEST_F(KeyPageTest, SingleKeyCaptureTakesKeysPressedInTheWindow) {
    // Without an X server the hook cannot listen desktop-wide: keys come from Kavrel's window.
    ::unsetenv("DISPLAY");
    openMousePage();
    ASSERT_TRUE(st::click(*window, "ms_key_5"));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 6));
    EXPECT_TRUE(keyEditorState(DeviceKind::Mouse).capture);
    // Nothing captured yet: nothing stored.
    EXPECT_EQ(mouseSlot(5), defaultKeyBlock(DeviceKind::Mouse).slot(5));

    QWidget* focus = find("ms_key_fct_combo")->widget();
    // The numeric pad's Enter, press and release.
    QTest::keyPress(focus, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyRelease(focus, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(mouseSlot(5), (KeyFunction{0x20, 0x00, 0x58}));
    EXPECT_EQ(find("ms_key_fct_edit_21")->text(), tr("keyboard_key_Num Enter"));
    // Volume Up is not a key to assign.
    QTest::keyClick(focus, Qt::Key_VolumeUp);
    EXPECT_EQ(mouseSlot(5), (KeyFunction{0x20, 0x00, 0x58}));
    QTest::keyClick(focus, Qt::Key_Shift);
    EXPECT_EQ(mouseSlot(5), (KeyFunction{0x20, 0x02, 0x00}));

    // Selecting the key again shows the key; another category ends the capture.
    ASSERT_TRUE(st::click(*window, "ms_key_4"));
    ASSERT_TRUE(st::click(*window, "ms_key_5"));
    ASSERT_TRUE(st::waitUntil([] { return keyEditorState(DeviceKind::Mouse).capture; }));
    EXPECT_EQ(window->find<skin::Combo>("ms_key_fct_combo")->currentSel(), 6);
    EXPECT_EQ(find("ms_key_fct_edit_21")->text(), tr("keyboard_key_LShift"));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 8));
    EXPECT_FALSE(keyEditorState(DeviceKind::Mouse).capture);
    QTest::keyClick(focus, Qt::Key_A);
    EXPECT_EQ(mouseSlot(5), (KeyFunction{0x20, 0x02, 0x00}));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_22", 0));
    EXPECT_EQ(mouseSlot(5), (KeyFunction{0x40, 0x01, 0x00}));
}

TEST_F(KeyPageTest, KeyboardKeysShowTheirAssignmentInTheTooltip) {
    start();
    showNow();
    prepareKeyboard(104);
    ASSERT_TRUE(st::click(*window, "kb_tab"));
    ASSERT_TRUE(st::click(*window, "kb_key_Op_tab"));
    st::processEvents(20);
    refreshKeyPage(DeviceKind::Keyboard);
    auto* q = dynamic_cast<ui::CDeviceKeyButtonUI*>(inPage("kb_key_page", "kb_key_43"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->toolTip(), tr("keyboard_key_Q"));
    EXPECT_TRUE(q->isKeySetHidden());
    EXPECT_FALSE(find("kb_tab_function")->isEnabled());

    ASSERT_TRUE(st::click(*window, "kb_key_43"));
    EXPECT_TRUE(find("kb_tab_function")->isEnabled());
    EXPECT_EQ(keyEditorState(DeviceKind::Keyboard).slot, std::optional<std::uint16_t>(43));
    ASSERT_TRUE(st::selectItem(*window, "kb_key_fct_combo", 7));
    ASSERT_TRUE(st::selectItem(*window, "kb_key_fct_combo_21", 6));
    EXPECT_EQ(keyBlock(DeviceKind::Keyboard, 0).slot(43), (KeyFunction{0x30, 0xE9, 0x00}));
    EXPECT_EQ(q->toolTip(), tr("keyboard_key_Q") + tr("Key_Set") + tr("media_vol_add"));
    EXPECT_FALSE(q->isKeySetHidden());
    EXPECT_EQ(q->text(), "Q"); // the legend stays

    ASSERT_TRUE(st::click(*window, "kb_key_butt_keydefalut"));
    EXPECT_EQ(q->toolTip(), tr("keyboard_key_Q"));
    EXPECT_TRUE(q->isKeySetHidden());

    // The keyboard has no recoil category: its hot keys are item 10.
    ASSERT_TRUE(st::selectItem(*window, "kb_key_fct_combo", 10));
    ASSERT_TRUE(st::selectItem(*window, "kb_key_fct_combo_26", 4));
    EXPECT_EQ(keyBlock(DeviceKind::Keyboard, 0).slot(43), (KeyFunction{0x20, 0x01, 0x06}));
    EXPECT_EQ(q->toolTip(), tr("keyboard_key_Q") + tr("Key_Set") + tr("combo_copy"));

    // A position the keyboard has no slot for (Space lies beyond the 104 slots here) is inert.
    ASSERT_TRUE(st::click(*window, "kb_key_108"));
    EXPECT_EQ(keyEditorState(DeviceKind::Keyboard).slot, std::optional<std::uint16_t>(43));
}

TEST_F(KeyPageTest, KeyboardKeysSitWhereTheKeyboardGeometryPutsThem) {
    start();
    skin::Control* page = window->find(QStringLiteral("kb_key_page"));
    ASSERT_NE(page, nullptr);
    std::array<bool, 126> placed{};
    for (std::size_t r = 0; r < lighting::kKeyRows; ++r) {
        int lastRight = -1;
        for (std::size_t c = 0; c < lighting::kKeyColumns; ++c) {
            const unsigned k = lighting::KeyColumnMatrix[c][r];
            if (k >= 126) continue;
            SCOPED_TRACE(k);
            skin::Control* key = page->findChild(QStringLiteral("kb_key_%1").arg(k));
            ASSERT_NE(key, nullptr);
            EXPECT_TRUE(key->isVisible());
            const QRect pos = key->floatPos();
            // One row per matrix row, left to right in column order, never overlapping.
            EXPECT_EQ(pos.y(), static_cast<int>(r) * pos.height() + static_cast<int>(r) * 2);
            EXPECT_GT(pos.x(), lastRight);
            lastRight = pos.x() + pos.width() - 1;
            placed[k] = true;
        }
    }
    // Positions the geometry has no place for exist but are not shown.
    for (unsigned k = 0; k < 126; ++k)
        if (!placed[k]) {
            skin::Control* key = page->findChild(QStringLiteral("kb_key_%1").arg(k));
            ASSERT_NE(key, nullptr) << k;
            EXPECT_FALSE(key->isVisible()) << k;
        }
}

// The pictures of both pages in docs/screenshots: written only when KAVREL_SCREENSHOT_DIR names
// a folder (run the test binary under xvfb-run with QT_QPA_PLATFORM=xcb).
TEST_F(KeyPageTest, Screenshots) {
    const char* dir = std::getenv("KAVREL_SCREENSHOT_DIR");
    if (!dir) GTEST_SKIP() << "KAVREL_SCREENSHOT_DIR not set";
    const auto folder = os::deviceFolder("ms");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(os::writeProfileString(folder / "msMacro.ini", "MACROCOUNT", "count", "1"));
    ASSERT_TRUE(os::writeProfileString(folder / "msMacro.ini", "MACRONAME", "0", "Reload"));
    openMousePage();
    skin::switchLanguage(QStringLiteral("en"), QStringLiteral("lan_en.xml"));
    window->reloadText();
    KeyBlock& m = keyBlock(DeviceKind::Mouse, 0);
    m.setSlot(3, {0x30, 0xCD, 0x00});
    m.setSlot(4, {0x70, 0, 0});
    m.setSlot(7, {0xA0, 0x02, 0x00});
    refreshKeyPage(DeviceKind::Mouse);
    ASSERT_TRUE(st::click(*window, "ms_key_3"));
    ASSERT_TRUE(st::hover(*window, "ms_key_3"));
    st::processEvents(200);
    EXPECT_TRUE(window->widget()->grab().save(QString::fromLocal8Bit(dir) + "/keys-mouse.png"));

    prepareKeyboard(126);
    KeyBlock& k = keyBlock(DeviceKind::Keyboard, 0);
    k.setSlot(43, {0x20, 0x01, 0x06});
    k.setSlot(5, {0x30, 0xCD, 0x00});
    k.setSlot(63, {0x20, 0x01, 0x00});
    ASSERT_TRUE(st::click(*window, "kb_tab"));
    ASSERT_TRUE(st::click(*window, "kb_key_Op_tab"));
    refreshKeyPage(DeviceKind::Keyboard);
    ASSERT_TRUE(st::click(*window, "kb_key_43"));
    st::processEvents(200);
    EXPECT_TRUE(window->widget()->grab().save(QString::fromLocal8Bit(dir) + "/keys-keyboard.png"));
}

// The write button against the emulator: the key block of the current slot reaches the device,
// and a device that does not take it is reported while the change stays in memory.
class KeyWriteTest : public KeyPageTest {
protected:
    void startWith(std::vector<std::string> args) {
        // The window's own workers would find the emulated mouse and talk to it in between;
        // they are stopped before the emulator comes up, and the test connects the channel.
        const auto dir = kavrel::testing::makeTempDir("keys-sim");
        hid::setRoots(hid::virtualOnly(dir.string()));
        openMousePage();
        window->StopWorkers();
        showNow();
        // Only the steps a test adds run before the key block (the downloads have their tests).
        clearPreKeyWriteSteps();
        sim = std::make_unique<kavrel::testing::Devsim>(std::move(args), dir);
        ASSERT_TRUE(sim->ready());
        DeviceChannel& ch = window->mouseChannel();
        ch.SetIdentity(0x0C45, 0x7643, 0x92, 0xFF1C);
        HidDevice& d = ch.Device();
        ASSERT_TRUE(d.EnumerateInterfaces());
        while (auto p = d.NextInterfacePath()) {
            if (d.Open(*p, true, true, true, false) && d.Capabilities().usagePage == 0xFF1C) {
                ch.connected = true;
                break;
            }
            d.Close();
        }
        d.FreeInterfacePaths();
        ASSERT_TRUE(ch.IsConnected());
    }
    void TearDown() override {
        if (window) window->mouseChannel().Device().Close();
        KeyPageTest::TearDown();
        sim.reset();
    }
    std::unique_ptr<kavrel::testing::Devsim> sim;
};

TEST_F(KeyWriteTest, AssigningAndWritingReachesTheDevice) {
    startWith({"--device", "mouse"});
    ASSERT_TRUE(st::click(*window, "ms_key_3"));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 8));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_22", 1));
    std::vector<int> order;
    addPreKeyWriteStep([&](DeviceChannel&, DeviceKind d) {
        order.push_back(static_cast<int>(d));
        return 1;
    });
    BoxWatcher boxes;
    ASSERT_TRUE(st::click(*window, "ms_key_butt_prosave"));
    clearPreKeyWriteSteps();
    EXPECT_EQ(order, std::vector<int>{static_cast<int>(DeviceKind::Mouse)});
    const auto blocks = sim->memory("mouse", "keyBlocks");
    const KeyBlock& b = keyBlock(DeviceKind::Mouse, 0);
    EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.begin() + 126, blocks.begin()));
    EXPECT_EQ((std::vector<std::uint8_t>(blocks.begin() + 9, blocks.begin() + 12)), (std::vector<std::uint8_t>{0x40, 0x02, 0x00}));
    // The progress was shown and is hidden again a second later.
    EXPECT_TRUE(find("setting_progress")->isVisible());
    ASSERT_TRUE(st::waitUntil([&] { return !find("setting_progress")->isVisible(); }, 3000));
    EXPECT_EQ(boxes.boxes(), 0);
}

TEST_F(KeyWriteTest, AWriteTheDeviceDidNotTakeIsReported) {
    // Frames 1-5 are the write: begin, three chunks (the second refused), end.
    startWith({"--device", "mouse", "--status-fe", "3"});
    ASSERT_TRUE(st::click(*window, "ms_key_3"));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 8));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo_22", 2));
    BoxWatcher boxes;
    ASSERT_TRUE(st::click(*window, "ms_key_butt_prosave"));
    ASSERT_TRUE(st::waitUntil([&] { return boxes.boxes() == 1; }));
    EXPECT_EQ(boxes.texts[0], tr("key_message_write_failed"));
    EXPECT_EQ(mouseSlot(3), (KeyFunction{0x40, 0x04, 0x00}));

    // A pre-step that stops the write (a macro image too large) sends no key block.
    const std::size_t frames = sim->frames("mouse").size();
    addPreKeyWriteStep([](DeviceChannel&, DeviceKind) { return 0; });
    ASSERT_TRUE(st::click(*window, "ms_key_butt_prosave"));
    clearPreKeyWriteSteps();
    st::processEvents(50);
    EXPECT_EQ(sim->frames("mouse").size(), frames);
    EXPECT_EQ(boxes.boxes(), 1);
}

// The mouse's full read (message 2305, as timer 8 runs it) shows the keys the mouse holds on the
// key page as part of the mouse page's refresh, before any posted work has run.
TEST_F(KeyWriteTest, TheMouseFullReadShowsTheDevicesKeys) {
    startWith({"--device", "mouse"});
    ASSERT_TRUE(st::click(*window, "ms_key_3"));
    ASSERT_NE(find("ms_key_3")->text(), tr("mouse_key_left"));
    // The mouse's block 0 gets a second left button on slot 3 behind the program's back.
    const auto held = sim->memory("mouse", "keyBlocks");
    std::vector<std::uint8_t> block(held.begin(), held.begin() + 126);
    block[9] = kLeft.type;
    block[10] = kLeft.param1;
    block[11] = kLeft.param2;
    ASSERT_EQ(cmd::WriteKeyBlock(window->mouseChannel(), block.data(), 0, block.size()), result::Done);

    window->SendMessage(workermsg::kMouseReadAll);
    EXPECT_EQ(mouseSlot(3), kLeft);
    EXPECT_EQ(find("ms_key_3")->text(), tr("mouse_key_left"));
    // The editor open on that key shows its new function too.
    EXPECT_EQ(keyEditorState(DeviceKind::Mouse).working, kLeft);
}

} // namespace
} // namespace kavrel::keys
