// The lighting pages on the real main window (offscreen Qt widgets, private HOME): the panels of
// every mode of every mode combo after a choice and after a page refresh, the colour sources and
// the edits, and (against kavrel-devsim as its own process) what reaches the devices and files.
#include "../app/app_fixture.h"
#include "../device/devsim.h"

#include "kavrel/app/window_workers.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/lighting/engine.h"
#include "kavrel/lighting/lighting_page.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/lighting/tables.h"
#include "kavrel/mouse/live.h"
#include "kavrel/mouse/page.h"
#include "kavrel/ui/hub.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/lists.h"

#include "../../lighting/page/src/panel_tables.h"

#include <QImage>
#include <QPainter>

#include <fstream>
#include <tuple>
#include <iterator>

namespace kavrel::app::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using lighting::KeyboardVariant;
using lighting::PanelRow;

// Each test starts from reset lighting and mouse state, so the live records set by one test cannot
// carry into the next.
class LightingPageTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        lighting::resetLightingState();
        mouse::resetMouseState();
    }
    // Each helper returns false or an empty string when no control has the name, instead of
    // dereferencing null.
    skin::Control* c(const QString& name) { return window->find(name); }
    bool enabled(const QString& name) { return c(name) && c(name)->isEnabled(); }
    bool visible(const QString& name) { return c(name) && c(name)->isVisible(); }
    QString text(const QString& name) { return c(name) ? c(name)->text() : QString(); }
    // Clicking a tab control is followed by processing events, so the page switch has taken effect
    // before the next step.
    void open(const char* tab) {
        ASSERT_TRUE(st::click(*window, QString::fromLatin1(tab)));
        st::processEvents(10);
    }
    // The panel states a row asks for (a -1 entry is not checked).
    void expectRow(const QString& p, const PanelRow& r, const std::string& where) {
        // Failures inside the check lambda carry the where text, which names the combo and mode.
        SCOPED_TRACE(where);
        auto check = [&](const char* suffix, int want) {
            // A -1 entry in the row leaves that panel unchecked; any other nonzero value means
            // enabled and 0 means disabled.
            if (want >= 0) {
            EXPECT_EQ(enabled(p + QLatin1String(suffix)), want != 0) << suffix;
        }
        };
        check("_deng_fx_layout", r.fx);
        check("_deng_color_layout", r.colour);
        check("_deng_7colorselect_layout", r.multi);
        check("_deng_speed_layout", r.speed);
        check("_deng_same_mode", r.same);
        // Visibility is checked only for the fx and speed panels, and only when the row gives a
        // non-negative value.
        if (r.fxVisible >= 0) {
            EXPECT_EQ(visible(p + "_deng_fx_layout"), r.fxVisible != 0);
        }
        if (r.speedVisible >= 0) {
            EXPECT_EQ(visible(p + "_deng_speed_layout"), r.speedVisible != 0);
        }
    }
    // The body of the kind's file written last (the selected profile's file).
    Bytes savedBody(DeviceKind d, profiles::ProfileKind k) {
        const auto probe = profiles::profileFilePath(d, k, "0");
        if (!probe || !fs::exists(probe->parent_path())) return {};
        fs::path latest;
        for (const auto& e : fs::directory_iterator(probe->parent_path()))
            if (e.path().extension() == probe->extension() &&
                (latest.empty() || fs::last_write_time(e.path()) > fs::last_write_time(latest)))
                latest = e.path();
        if (latest.empty()) return {};
        std::ifstream f(latest, std::ios::binary);
        Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (all.size() < profiles::kProfileHeaderSize) return {};
        return Bytes(all.begin() + static_cast<long>(profiles::kProfileHeaderSize), all.end());
    }
    // Shows the page of a control prefix so its controls take clicks.
    void openPage(const QString& p) {
        // Keyboard and mouse pages need their tab and then their lighting sub-tab; any other
        // prefix opens the pad tab.
        if (p == QLatin1String("kb")) {
            open("kb_tab");
            open("kb_deng_Op_tab");
        } else if (p == QLatin1String("ms")) {
            open("ms_tab");
            open("ms_deng_Op_tab");
        } else {
            open("mp_tab");
        }
    }
    // Modes in an order that changes the selection at every step (the combo starts on 0).
    static std::vector<int> modeOrder(int count) {
        std::vector<int> o;
        for (int m = 1; m < count; ++m) o.push_back(m);
        o.push_back(0);
        return o;
    }
};

// Every mode of every combo: the panels after the choice, and the mode stored.
TEST_F(LightingPageTest, ModeChoicesSetThePanelsOfTheirTables) {
    // Each mode of each of the four combos is chosen, and the panels are compared with that mode's
    // table row.
    start();
    showNow();
    struct Combo {
        const char* name;
        DeviceKind device;
        int modes;
        std::function<PanelRow(int)> row;
    };
    // Each combo comes with its mode count and the table function giving the expected panel row
    // for a mode.
    const std::vector<Combo> combos = {
        {"kb_deng_combo_modeSelect", DeviceKind::Keyboard, 17, [](int m) { return lighting::keyboardPanelRow(KeyboardVariant::Rgb, m); }},
        {"mp_deng_combo_modeSelect", DeviceKind::Pad, 10, [](int m) { return lighting::padPanelRow(m); }},
        {"ms_deng_combo_modeSelect1", DeviceKind::Mouse, 7, [](int m) { return lighting::mouseComboRow(1, m); }},
        {"ms_deng_combo_modeSelect2", DeviceKind::Mouse, 7, [](int m) { return lighting::mouseComboRow(2, m); }},
    };
    for (const Combo& cb : combos) {
        const QString name = QString::fromLatin1(cb.name);
        // The first two characters of the combo name are the control prefix of its page: kb, mp or
        // ms.
        const QString p = name.left(2);
        openPage(p);
        // Hidden combos are chosen through their notification as a skin that shows them would.
        c(name)->setVisible(true);
        for (int m : modeOrder(cb.modes)) {
            // Start each from the opposite panel states so a missing step shows.
            for (const char* s : {"_deng_fx_layout", "_deng_color_layout", "_deng_7colorselect_layout", "_deng_speed_layout", "_deng_same_mode"})
                c(p + QLatin1String(s))->setEnabled(m % 2 == 0);
            ASSERT_TRUE(st::selectItem(*window, name, m));
            const PanelRow r = cb.row(m);
            expectRow(p, r, std::string(cb.name) + " mode " + std::to_string(m));
            // The mouse combos store into the mouse's live settings, and the keyboard and pad
            // combos store into their device's lighting settings.
            const std::uint8_t stored = cb.device == DeviceKind::Mouse ? mouse::liveMouseSettings().mode()
                                                                       : lighting::liveLightingSettings(cb.device).mode();
            EXPECT_EQ(stored, m);
        }
        // Only the mouse combos are hidden again after their run.
        if (cb.device == DeviceKind::Mouse) c(name)->setVisible(false);
    }
}

// Keyboard mode 8 swaps the effect, multicolour and colour-display panels for the three custom
// panels, and the left label text follows the mode.
TEST_F(LightingPageTest, KeyboardModesSwapPanelsAndLabels) {
    start();
    showNow();
    open("kb_tab");
    struct Case {
        int mode;
        bool custom;
        const char* left;
    };
    // The case order matters: mode 8 comes after 13 and must keep the FXJ label that 13 set, and
    // mode 3 then goes back to FXL.
    for (const Case& k : {Case{0, false, "Deng_FXL_text"}, Case{10, false, "Deng_FXU_text"}, Case{13, false, "Deng_FXJ_text"},
                          Case{8, true, "Deng_FXJ_text"} /* labels stay */, Case{3, false, "Deng_FXL_text"}}) {
        SCOPED_TRACE(k.mode);
        ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_modeSelect", k.mode));
        EXPECT_EQ(visible("kb_deng_fx_layout"), !k.custom);
        EXPECT_EQ(visible("kb_deng_7colorselect_layout"), !k.custom);
        EXPECT_EQ(visible("kb_deng_color_display_layout"), !k.custom);
        for (const char* n : {"kb_deng_custom_tool_layout", "kb_deng_custom_select_layout", "kb_deng_custom_color_layout"})
            EXPECT_EQ(visible(n), k.custom) << n;
        EXPECT_EQ(text("kb_Deng_label_FXL"), k.left);
    }
}

TEST_F(LightingPageTest, MouseComboZeroShowsAndHidesControls) {
    start();
    showNow();
    open("ms_tab");
    ASSERT_TRUE(st::click(*window, "ms_deng_Op_tab"));
    for (int m : modeOrder(8)) {
        SCOPED_TRACE(m);
        // The synchronise button is disabled before each choice, so its enabled state afterwards
        // shows that the choice enabled it.
        c("ms_deng_same_mode")->setEnabled(false);
        ASSERT_TRUE(st::selectItem(*window, "ms_deng_combo_modeSelect0", m));
        const lighting::MouseShowRow r = lighting::mouseCombo0Row(m);
        EXPECT_EQ(visible("ms_deng_light_slider"), r.brightness);
        EXPECT_EQ(visible("ms_deng_speed_slider"), r.speed);
        EXPECT_EQ(visible("ms_Deng_colordp_btn"), r.colour);
        EXPECT_EQ(visible("ms_Deng_edit_G"), r.colour);
        EXPECT_EQ(visible("ms_Deng_color_btn_18"), r.colour);
        EXPECT_EQ(visible("ms_Deng_7color_check"), r.multi);
        EXPECT_EQ(visible("ms_Deng_FXR_check"), r.direction);
        EXPECT_EQ(visible("ms_deng_Color_Pallet_layout"), r.palette);
        EXPECT_TRUE(enabled("ms_deng_same_mode")) << "always enabled on this combo";
        const std::uint8_t colorful = mouse::liveMouseSettings().colorful();
        // Only modes 0 (colorful 255) and 5 (colorful 0) pin the colorful value, but in every mode
        // the multicolour check must follow it.
        if (m == 0) {
            EXPECT_EQ(colorful, 255);
        }
        if (m == 5) {
            EXPECT_EQ(colorful, 0);
        }
        EXPECT_EQ(static_cast<skin::Option*>(c("ms_Deng_7color_check"))->isSelected(), colorful != 0);
    }
}

// Combo 0 keeps the mouse synchronised; combos 1 and 2 end it.
TEST_F(LightingPageTest, OnlyTheOtherMouseCombosEndSynchronisedMode) {
    start();
    showNow();
    openPage("ms");
    for (auto [combo, stays] : {std::pair{"ms_deng_combo_modeSelect0", true}, std::pair{"ms_deng_combo_modeSelect1", false},
                                std::pair{"ms_deng_combo_modeSelect2", false}}) {
        SCOPED_TRACE(combo);
        window->mouseChannel().sync = true;
        c(QString::fromLatin1(combo))->setVisible(true);
        // Choosing (current + 1) % 4 always moves the selection, e.g. from 3 to 0, so a selection
        // event fires.
        const int next = (window->find<skin::Combo>(QString::fromLatin1(combo))->currentSel() + 1) % 4;
        ASSERT_TRUE(st::selectItem(*window, QString::fromLatin1(combo), next));
        EXPECT_EQ(window->mouseChannel().sync.load(), stays);
        if (std::string_view(combo) != "ms_deng_combo_modeSelect0") c(QString::fromLatin1(combo))->setVisible(false);
    }
}

// The mouse page's refresh shows the mouse's lighting fields on the lighting controls.
TEST_F(LightingPageTest, MousePageRefreshShowsTheLightingFields) {
    start();
    // These mouse lighting fields are set before the refresh, which must show each of them.
    auto& m = mouse::liveMouseSettings();
    m.setColor(0x12, 0x34, 0x56);
    m.setColorful(1);
    m.setBrightness(2);
    m.setSpeed(3);
    m.setDirection(0);
    mouse::RefreshPage(*ui::hub());
    // The colour display shows the stored 0x12, 0x34, 0x56 as opaque ARGB.
    EXPECT_EQ(c("ms_Deng_colordp_btn")->bkColor(), 0xFF123456u);
    // The blue edit shows 0x56 in decimal, which is 86.
    EXPECT_EQ(text("ms_Deng_edit_B"), "86");
    EXPECT_EQ(window->find<skin::ColorPalette>("ms_deng_Color_Pallet")->selectColor(), 0xFF123456u);
    EXPECT_TRUE(static_cast<skin::Option*>(c("ms_Deng_7color_check"))->isSelected());
    // Direction 0 selects the FXR check and leaves FXL clear.
    EXPECT_TRUE(static_cast<skin::Option*>(c("ms_Deng_FXR_check"))->isSelected());
    EXPECT_FALSE(static_cast<skin::Option*>(c("ms_Deng_FXL_check"))->isSelected());
    EXPECT_EQ(window->find<skin::Slider>("ms_deng_light_slider")->value(), 2);
    // The speed slider runs the other way: stored speed 3 shows as slider 1, while brightness 2
    // shows as 2.
    EXPECT_EQ(window->find<skin::Slider>("ms_deng_speed_slider")->value(), 1);
}

// Synchronising from the keyboard refreshes the pad page onto the keyboard's mode; that refresh
// keeps the pad synchronised.
TEST_F(LightingPageTest, SynchronisingFromTheKeyboardKeepsThePadSynchronised) {
    // The pad starts on mode 5 as shown on its page, so the sync from the keyboard has something
    // to change.
    start();
    showNow();
    lighting::liveLightingSettings(DeviceKind::Pad).setMode(5);
    lighting::refreshLightingPage(DeviceKind::Pad);
    openPage("kb");
    ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_modeSelect", 1));
    ASSERT_TRUE(st::click(*window, "kb_deng_same_mode"));
    // The pad's combo follows the keyboard onto mode 1.
    EXPECT_EQ(window->find<skin::Combo>("mp_deng_combo_modeSelect")->currentSel(), 1);
    EXPECT_TRUE(window->padChannel().sync.load());
    EXPECT_TRUE(window->keyboardChannel().sync.load());
    EXPECT_TRUE(window->mouseChannel().sync.load());
    // A mode the user chooses on the pad afterwards ends the pad's synchronisation only.
    openPage("mp");
    // Choosing pad mode 4 clears only the pad's sync flag; the keyboard stays synchronised.
    ASSERT_TRUE(st::selectItem(*window, "mp_deng_combo_modeSelect", 4));
    EXPECT_FALSE(window->padChannel().sync.load());
    EXPECT_TRUE(window->keyboardChannel().sync.load());
}

// The refresh applies the tables with its three differences; single-colour keyboards show their own combo.
TEST_F(LightingPageTest, RefreshAppliesTheTablesWithItsDifferences) {
    // The refresh applies the same panel tables with three differences, checked for both keyboard
    // variants.
    start();
    showNow();
    auto& kb = lighting::liveLightingSettings(DeviceKind::Keyboard);
    struct Case {
        KeyboardVariant v;
        int mode;
        bool speedBefore;
    };
    // Cases cover RGB modes below and from 9, and single-colour modes 6, 7 and 13, with the speed
    // panel's prior state varied.
    for (const Case& k : {Case{KeyboardVariant::Rgb, 3, true}, Case{KeyboardVariant::Rgb, 9, false},
                          Case{KeyboardVariant::Rgb, 16, true}, Case{KeyboardVariant::SingleColour, 6, true},
                          Case{KeyboardVariant::SingleColour, 7, true}, Case{KeyboardVariant::SingleColour, 13, false}}) {
        const std::string where = std::string(k.v == KeyboardVariant::Rgb ? "rgb " : "mono ") + std::to_string(k.mode);
        lighting::setKeyboardVariant(k.v);
        kb.setMode(static_cast<std::uint8_t>(k.mode));
        kb.setSpeed(1);
        kb.setBrightness(3);
        // Presetting the speed panel lets RGB modes 9 and up show that the refresh leaves it
        // alone.
        c("kb_deng_speed_layout")->setEnabled(k.speedBefore);
        lighting::refreshLightingPage(DeviceKind::Keyboard);
        PanelRow r = lighting::keyboardPanelRow(k.v, k.mode);
        // The expected row is adjusted for the refresh: RGB modes from 9 keep the speed panel's
        // previous state, single-colour mode 6 enables the colour panel, and single-colour mode 7
        // disables the fx panel.
        if (k.v == KeyboardVariant::Rgb && k.mode >= 9) r.speed = k.speedBefore ? 1 : 0;
        if (k.v == KeyboardVariant::SingleColour && k.mode == 6) r.colour = 1;
        if (k.v == KeyboardVariant::SingleColour && k.mode == 7) r.fx = 0;
        expectRow("kb", r, where);
        const bool rgb = k.v == KeyboardVariant::Rgb;
        // Exactly one mode combo is visible: the RGB one or the single-colour one.
        EXPECT_EQ(visible("kb_deng_combo_modeSelect"), rgb) << where;
        EXPECT_EQ(visible("kb_deng_onecolor_combo_modeSelect"), !rgb) << where;
        auto* shown = window->find<skin::Combo>(rgb ? "kb_deng_combo_modeSelect" : "kb_deng_onecolor_combo_modeSelect");
        EXPECT_EQ(shown->currentSel(), k.mode) << where;
        EXPECT_EQ(enabled("kb_deng_Color_Pallet"), rgb) << where;
        EXPECT_EQ(window->find<skin::Slider>("kb_deng_light_slider")->value(), 3);
        // Stored speed 1 shows as slider 3, the reversed scale.
        EXPECT_EQ(window->find<skin::Slider>("kb_deng_speed_slider")->value(), 3);
        // The refresh shows the mode but does not store a new one.
        EXPECT_EQ(lighting::liveLightingSettings(DeviceKind::Keyboard).mode(), k.mode) << "a refresh stores nothing new";
    }
    // Pad mode 6: the refresh disables the fx panel the choice enables.
    auto& mp = lighting::liveLightingSettings(DeviceKind::Pad);
    // For pad mode 6 the refresh disables the fx panel, which a user's choice of mode 6 would
    // enable.
    mp.setMode(6);
    lighting::refreshLightingPage(DeviceKind::Pad);
    EXPECT_FALSE(enabled("mp_deng_fx_layout"));
    EXPECT_EQ(window->find<skin::Combo>("mp_deng_combo_modeSelect")->currentSel(), 6);
}

// The synchronise button only where the synchronised thread knows the mode.
TEST_F(LightingPageTest, SynchroniseButtonOnlyInModesZeroToThree) {
    // For each combo and each mode, the synchronise button must be enabled exactly for modes 0 to
    // 3.
    start();
    showNow();
    for (const char* combo : {"kb_deng_combo_modeSelect", "mp_deng_combo_modeSelect", "ms_deng_combo_modeSelect1",
                              "ms_deng_combo_modeSelect2"}) {
        const QString name = QString::fromLatin1(combo);
        const QString same = name.left(2) + "_deng_same_mode";
        openPage(name.left(2));
        c(name)->setVisible(true);
        // The mode count is read from the combo itself, not from a table.
        const int modes = window->find<skin::Combo>(name)->count();
        for (int m : modeOrder(modes)) {
            ASSERT_TRUE(st::selectItem(*window, name, m));
            EXPECT_EQ(enabled(same), m <= 3) << combo << " mode " << m;
        }
    }
}

TEST_F(LightingPageTest, ColourSourcesAndEdits) {
    start();
    showNow();
    open("mp_tab");
    auto& mp = lighting::liveLightingSettings(DeviceKind::Pad);
    // Multicolour is switched on first, so the swatch click can be seen to turn it off.
    mp.setColorful(1);
    static_cast<skin::Option*>(c("mp_Deng_7color_check"))->setSelected(true, false);
    // A preset swatch: preset colour n.
    ASSERT_TRUE(st::click(*window, "mp_Deng_color_btn_16"));
    EXPECT_EQ(mp.red(), 0x48);
    EXPECT_EQ(mp.green(), 0xB1);
    EXPECT_EQ(mp.blue(), 0xFA);
    EXPECT_EQ(mp.colorful(), 0);
    EXPECT_FALSE(static_cast<skin::Option*>(c("mp_Deng_7color_check"))->isSelected());
    EXPECT_EQ(c("mp_Deng_colordp_btn")->bkColor(), 0xFF48B1FAu);
    // The green edit shows 0xB1 in decimal, which is 177.
    EXPECT_EQ(text("mp_Deng_edit_G"), "177");
    EXPECT_EQ(window->find<skin::ColorPalette>("mp_deng_Color_Pallet")->selectColor(), 0xFF48B1FAu);
    // The swatch also saves the pad's lighting file, whose body byte 7 holds the green 0xB1.
    const Bytes padFile = savedBody(DeviceKind::Pad, profiles::ProfileKind::Lighting);
    ASSERT_GT(padFile.size(), 7u);
    EXPECT_EQ(padFile[7], 0xB1) << "the pad file is saved";

    // A pick on the palette: its colour is stored as the pad's single colour.
    ASSERT_TRUE(st::pressPalette(*window, "mp_deng_Color_Pallet", QPoint(4, 4)));
    const skin::Argb picked = window->find<skin::ColorPalette>("mp_deng_Color_Pallet")->selectColor();
    // A palette pick at (4, 4) must yield a colour different from the swatch's.
    EXPECT_NE(picked, 0xFF48B1FAu);
    // The stored red, green and blue are packed back as 0xFF000000 | r << 16 | g << 8 | b and must
    // equal the picked colour.
    EXPECT_EQ(skin::Argb(0xFF000000u | mp.red() << 16 | mp.green() << 8 | mp.blue()), picked);
    EXPECT_EQ(c("mp_Deng_colordp_btn")->bkColor(), picked);

    // 300 typed into an edit shows and stores 255.
    openPage("kb");
    // Typing 300 clamps to 255, both in the edit and in the keyboard's stored green.
    ASSERT_TRUE(st::typeText(*window, "kb_Deng_edit_G", "300"));
    EXPECT_EQ(text("kb_Deng_edit_G"), "255");
    EXPECT_EQ(lighting::liveLightingSettings(DeviceKind::Keyboard).green(), 255);
    // Bits 8 to 15 of the colour display are its green byte.
    EXPECT_EQ((c("kb_Deng_colordp_btn")->bkColor() >> 8) & 0xFF, 255u);

    // Sliders: brightness as it stands, speed reversed.
    openPage("mp");
    // Slider value 1 stores speed 3, and slider value 2 stores brightness 2.
    ASSERT_TRUE(st::dragSlider(*window, "mp_deng_speed_slider", 1));
    EXPECT_EQ(mp.speed(), 3);
    ASSERT_TRUE(st::dragSlider(*window, "mp_deng_light_slider", 2));
    EXPECT_EQ(mp.brightness(), 2);
    // Direction checks exclude each other.
    ASSERT_TRUE(st::click(*window, "mp_Deng_FXL_check"));
    EXPECT_EQ(mp.direction(), 1);
    ASSERT_TRUE(st::click(*window, "mp_Deng_FXR_check"));
    EXPECT_EQ(mp.direction(), 0);
    EXPECT_TRUE(static_cast<skin::Option*>(c("mp_Deng_FXR_check"))->isSelected());
    EXPECT_FALSE(static_cast<skin::Option*>(c("mp_Deng_FXL_check"))->isSelected());
}

// In RGB mode 8 a colour edits the custom paint colour; the single colour stays and nothing is marked for the keyboard.
TEST_F(LightingPageTest, CustomModeColourEditsOnlyThePaintColour) {
    // In mode 8 a swatch or an edit changes only the custom paint colour, not the single colour or
    // the pending write.
    start();
    showNow();
    open("kb_tab");
    auto& kb = lighting::liveLightingSettings(DeviceKind::Keyboard);
    ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_modeSelect", 8));
    // The single colour is set to 1, 2, 3 so that any swatch write to it would show.
    kb.setColor(1, 2, 3);
    // The pending-write mark is cleared so the test can see whether the colour edit marks the
    // keyboard again.
    window->pendingWrite(DeviceKind::Keyboard).store(0);
    lighting::setPageColour(DeviceKind::Keyboard, 0xFF102030, true);
    // Swatch 2 is 0x6C, 0xFF, 0x00 and lands in the custom header and the custom colour display.
    ASSERT_TRUE(st::click(*window, "kb_Deng_color_btn_2"));
    EXPECT_EQ(lighting::customHeader().customRed(), 0x6C);
    EXPECT_EQ(lighting::customHeader().customGreen(), 0xFF);
    EXPECT_EQ(lighting::customHeader().customBlue(), 0x00);
    EXPECT_EQ(c("kb_Deng_custom_colordp_btn")->bkColor(), 0xFF6CFF00u);
    EXPECT_EQ(kb.red(), 1);
    EXPECT_EQ(kb.green(), 2);
    EXPECT_EQ(kb.blue(), 3);
    EXPECT_EQ(window->pendingWrite(DeviceKind::Keyboard).load(), 0) << "custom colours never reach the device settings";
    ASSERT_TRUE(st::typeText(*window, "kb_Deng_edit_B", "77"));
    EXPECT_EQ(lighting::customHeader().customBlue(), 77);
    EXPECT_EQ(kb.blue(), 3);
}

// Against the emulator: a mode choice reaches the device as the write-back record; a painted
// key reaches the lighting file byte for byte; synchronising from the pad reaches every device.
class LightingPageDeviceTest : public LightingPageTest {
protected:
    void SetUp() override {
        LightingPageTest::SetUp();
        // Every test in this fixture runs on an emulator with all three devices, with the HID
        // layer pointed at its directory and the worker bodies installed before the window starts.
        sim = std::make_unique<kavrel::testing::Devsim>(
            std::vector<std::string>{"--device", "mouse", "--device", "keyboard", "--device", "pad"});
        ASSERT_TRUE(sim->ready());
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
        installWorkerBodies();
    }
    void TearDown() override {
        // The window's workers are stopped before the base teardown, and the HID roots are cleared
        // after it.
        if (window) window->StopWorkers();
        LightingPageTest::TearDown();
        hid::setRoots({});
    }
    // Keeps only frames of at least 8 bytes whose command byte (out[3]) matches.
    std::vector<kavrel::testing::Frame> frames(const char* device, std::uint8_t command) {
        auto f = sim->frames(device);
        std::erase_if(f, [&](const kavrel::testing::Frame& x) { return x.out.size() < 8 || x.out[3] != command; });
        return f;
    }
    void connect() {
        start();
        showNow();
        // Waits up to 10000 for all three channels to connect, then processes events for a further
        // 1500.
        ASSERT_TRUE(st::waitUntil([this] {
            return window->keyboardChannel().IsConnected() && window->padChannel().IsConnected() &&
                   window->mouseChannel().IsConnected();
        }, 10000));
        st::processEvents(1500);
    }
    std::unique_ptr<kavrel::testing::Devsim> sim;
};

TEST_F(LightingPageDeviceTest, ModeChoiceIsWrittenBack) {
    connect();
    open("mp_tab");
    // The command-6 frames are counted first, so the wait below can detect the new write-back.
    const std::size_t before = frames("pad", 0x06).size();
    ASSERT_TRUE(st::selectItem(*window, "mp_deng_combo_modeSelect", 7));
    ASSERT_TRUE(st::waitUntil([&] { return frames("pad", 0x06).size() > before; }, 3000));
    const Bytes out = frames("pad", 0x06).back().out;
    Bytes expected(56, 0);
    const auto& live = lighting::liveLightingSettings(DeviceKind::Pad);
    // The expected payload is the live pad record padded with zeros to 56 bytes, with the chosen
    // mode 7 at byte 1.
    std::copy(live.bytes.begin(), live.bytes.end(), expected.begin());
    EXPECT_EQ(expected[1], 7);
    EXPECT_EQ(Bytes(out.begin() + 8, out.end()), expected);
}

// The keyboard's preview repaints while its drawing is on screen, and sleeps on its other tabs.
TEST_F(LightingPageDeviceTest, KeyboardPreviewRepaintsOnlyWhileItsDrawingIsShown) {
    // The preview-repaint timer runs on the lighting sub-tab, stops on the macro tab, and starts
    // again on return.
    connect();
    openPage("kb");
    EXPECT_TRUE(st::waitUntil([this] { return window->HasTimer(timer::kPreviewRepaint); }, 5000));
    open("kb_macro_Op_tab");
    EXPECT_TRUE(st::waitUntil([this] { return !window->HasTimer(timer::kPreviewRepaint); }, 3000));
    open("kb_deng_Op_tab");
    EXPECT_TRUE(st::waitUntil([this] { return window->HasTimer(timer::kPreviewRepaint); }, 3000));
    // The drawn keys carry the keyboard thread's light.
    auto* esc = window->find<ui::CDeviceKeyButtonUI>("kb_dkey_0");
    ASSERT_NE(esc, nullptr);
    EXPECT_TRUE(esc->isLightShown());
    // The key-assignment tab's buttons show no light while it is selected, and the light
    // comes back with the lighting tab.
    auto* assigned = window->find<ui::CDeviceKeyButtonUI>("kb_key_0");
    ASSERT_NE(assigned, nullptr);
    open("kb_key_Op_tab");
    // On the key-assignment tab neither the assignment button nor the drawn Esc key shows light.
    EXPECT_TRUE(st::waitUntil([&] { return !assigned->isLightShown() && !esc->isLightShown(); }, 3000));
    open("kb_deng_Op_tab");
    EXPECT_TRUE(st::waitUntil([&] { return esc->isLightShown(); }, 3000));
}

TEST_F(LightingPageDeviceTest, PaintedKeyReachesTheLightingFile) {
    // A key painted in custom mode with slot 3 chosen is checked byte for byte in the keyboard's
    // lighting file.
    connect();
    open("kb_tab");
    ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_modeSelect", 8));
    ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_curtom_count", 3));
    // The paint colour 0x0A141E is the bytes 10, 20, 30 that the file must hold.
    lighting::setPageColour(DeviceKind::Keyboard, 0xFF0A141E, true);
    ASSERT_TRUE(st::click(*window, "kb_dkey_13"));
    const Bytes led = savedBody(DeviceKind::Keyboard, profiles::ProfileKind::Lighting);
    ASSERT_EQ(led.size(), profiles::kKeyboardLightingBodySize);
    // Header at 64 (slot, paint colour), then slot 3 from 68 + 3 x 378; key 13 is LED 14.
    EXPECT_EQ(Bytes(led.begin() + 64, led.begin() + 68), (Bytes{3, 10, 20, 30}));
    // 68 + 3 × 378 + 3 × 14 = 68 + 1134 + 42 = 1244, three bytes per LED.
    const std::size_t at = 68 + 3 * 378 + 3 * 14;
    EXPECT_EQ(Bytes(led.begin() + static_cast<long>(at), led.begin() + static_cast<long>(at) + 3), (Bytes{10, 20, 30}));
}

TEST_F(LightingPageDeviceTest, SynchroniseFromThePadReachesEveryDevice) {
    // Pad mode 2 with a pure green colour is synchronised to all devices through the pad's button.
    connect();
    open("mp_tab");
    ASSERT_TRUE(st::selectItem(*window, "mp_deng_combo_modeSelect", 2));
    lighting::setPageColour(DeviceKind::Pad, 0xFF00FF00, true);
    // The command-0x12 frame counts are taken before the click, so new synchronised frames can be
    // counted.
    const std::size_t kb0 = frames("keyboard", 0x12).size(), mp0 = frames("pad", 0x12).size();
    ASSERT_TRUE(st::click(*window, "mp_deng_same_mode"));
    EXPECT_TRUE(window->keyboardChannel().sync.load());
    EXPECT_TRUE(window->mouseChannel().sync.load());
    EXPECT_TRUE(window->padChannel().sync.load());
    EXPECT_EQ(lighting::liveLightingSettings(DeviceKind::Keyboard).mode(), 2);
    // The mouse receives the pad's green as 255.
    EXPECT_EQ(mouse::liveMouseSettings().green(), 255);
    // Synchronised frames reach the keyboard and the pad (the mouse takes its colours through its own command).
    EXPECT_TRUE(st::waitUntil([&] {
        // Waits up to 8000 for more than seven new keyboard frames and more than one new pad
        // frame.
        return frames("keyboard", 0x12).size() > kb0 + 7 && frames("pad", 0x12).size() > mp0 + 1;
    }, 8000));
    // The keyboard page shows the synchronised mode.
    EXPECT_EQ(window->find<skin::Combo>("kb_deng_combo_modeSelect")->currentSel(), 2);
}

// The synchronised-lighting tab: the draft reaches all three records on start, a change while
// synchronised applies at once, and the end clears the three flags.
TEST_F(LightingPageDeviceTest, SyncTabStartsChangesAndEnds) {
    connect();
    ASSERT_TRUE(visible("ani_tab"));
    open("ani_tab");
    // The draft gets mode 3 and the swatch colour; nothing starts until the start button is
    // pressed.
    ASSERT_TRUE(st::selectItem(*window, "sync_deng_combo_modeSelect", 3));
    ASSERT_TRUE(st::click(*window, "sync_Deng_color_btn_5"));   // 0xFF0000FF
    EXPECT_FALSE(window->padChannel().sync.load()) << "editing the draft does not start anything";
    ASSERT_TRUE(st::click(*window, "sync_deng_start_btn"));
    for (DeviceChannel* ch : {&window->keyboardChannel(), &window->mouseChannel(), &window->padChannel()})
        EXPECT_TRUE(ch->sync.load());
    const Bytes want{3, 4, 2, 1, 0, 0, 0, 0xFF};
    // Takes bytes 1 to 8 of a record, the span the synchronised start copies to all three devices.
    auto bytesOf = [](const std::uint8_t* b) { return Bytes(b + 1, b + 9); };
    const std::uint8_t* kbBytes = lighting::liveLightingSettings(DeviceKind::Keyboard).bytes.data();
    const std::uint8_t* msBytes = mouse::liveMouseSettings().bytes.data();
    const std::uint8_t* mpBytes = lighting::liveLightingSettings(DeviceKind::Pad).bytes.data();
    // Byte 1 is the mode, 3, and the keyboard, pad and mouse records must all match over those
    // eight bytes.
    EXPECT_EQ(bytesOf(kbBytes)[0], 3);
    EXPECT_EQ(bytesOf(kbBytes), bytesOf(mpBytes));
    EXPECT_EQ(bytesOf(msBytes), bytesOf(mpBytes));
    // Byte 8 of the pad record carries the swatch's 0xFF.
    EXPECT_EQ(bytesOf(mpBytes)[7], 0xFF);
    EXPECT_EQ(text("sync_deng_state_ms"), "light_sync_on");
    // A change while synchronised reaches the devices' records at once.
    ASSERT_TRUE(st::dragSlider(*window, "sync_deng_light_slider", 1));
    EXPECT_EQ(lighting::liveLightingSettings(DeviceKind::Keyboard).brightness(), 1);
    EXPECT_EQ(mouse::liveMouseSettings().brightness(), 1);
    const std::size_t kb0 = frames("keyboard", 0x12).size();
    // New keyboard command-0x12 frames must follow the change.
    EXPECT_TRUE(st::waitUntil([&] { return frames("keyboard", 0x12).size() > kb0 + 7; }, 8000));
    // The end button clears all three sync flags and disables itself.
    ASSERT_TRUE(st::click(*window, "sync_deng_end_btn"));
    for (DeviceChannel* ch : {&window->keyboardChannel(), &window->mouseChannel(), &window->padChannel()})
        EXPECT_FALSE(ch->sync.load());
    EXPECT_FALSE(enabled("sync_deng_end_btn"));
}

// The three lighting pages with their previews running, in English and simplified Chinese, and a
// strip of keyboard preview frames.
TEST_F(LightingPageDeviceTest, Screenshots) {
    // This test runs only when KAVREL_SCREENSHOT_DIR is set, and saves its images there.
    const char* dir = std::getenv("KAVREL_SCREENSHOT_DIR");
    if (!dir) GTEST_SKIP() << "KAVREL_SCREENSHOT_DIR not set";
    const QString out = QString::fromLocal8Bit(dir) + QLatin1Char('/');
    connect();
    auto& kb = lighting::liveLightingSettings(DeviceKind::Keyboard);
    kb.setBrightness(4);
    kb.setColorful(1);
    lighting::refreshLightingPage(DeviceKind::Keyboard);
    openPage("kb");
    // Each combo is moved away and back to mode 0, so its page has taken a real choice before it
    // is captured.
    ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_modeSelect", 7));
    ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_modeSelect", 0));
    openPage("mp");
    ASSERT_TRUE(st::selectItem(*window, "mp_deng_combo_modeSelect", 6));
    ASSERT_TRUE(st::selectItem(*window, "mp_deng_combo_modeSelect", 0));
    openPage("ms");
    ASSERT_TRUE(st::selectItem(*window, "ms_deng_combo_modeSelect0", 1));
    ASSERT_TRUE(st::click(*window, "ms_Deng_color_btn_1"));
    st::processEvents(2500); // the pad's thread starts 3 s after its connection
    // Each language is switched and the window's text reloaded before the four pages are captured.
    for (auto [lang, file, tag] : {std::tuple{"en", "lan_en.xml", "en"}, std::tuple{"cn", "lan_cn.xml", "cn"}}) {
        skin::switchLanguage(QString::fromLatin1(lang), QString::fromLatin1(file));
        window->reloadText();
        for (auto [page, name] : {std::pair{"kb", "keyboard"}, std::pair{"ms", "mouse"}, std::pair{"mp", "pad"}, std::pair{"sync", "sync"}}) {
            // The synchronised page is opened through its tab, since openPage sends any prefix
            // other than kb and ms to the pad tab.
            if (std::string_view(page) == "sync")
                open("ani_tab");
            else
                openPage(QString::fromLatin1(page));
            st::processEvents(900);
            EXPECT_TRUE(window->widget()->grab().save(out + QStringLiteral("lighting-%1-%2.png").arg(name, tag)));
        }
    }
    // Six frames of the keyboard drawing 150 ms apart, one under the other.
    skin::switchLanguage(QStringLiteral("en"), QStringLiteral("lan_en.xml"));
    window->reloadText();
    openPage("kb");
    st::processEvents(300);
    // The custom colours: a set, a paint colour and a few painted keys.
    openPage("kb");
    // Custom mode with all keys cleared, then four keys painted in one colour and five in another,
    // before the capture.
    ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_modeSelect", 8));
    ASSERT_TRUE(st::click(*window, "kb_Deng_all_kill_check"));
    lighting::setPageColour(DeviceKind::Keyboard, 0xFF00C8FF, true);
    for (int k : {43, 63, 64, 65})
        ASSERT_TRUE(st::click(*window, QStringLiteral("kb_dkey_%1").arg(k)));
    lighting::setPageColour(DeviceKind::Keyboard, 0xFFFF5400, true);
    for (int k : {0, 1, 2, 3, 4})
        ASSERT_TRUE(st::click(*window, QStringLiteral("kb_dkey_%1").arg(k)));
    st::processEvents(900);
    EXPECT_TRUE(window->widget()->grab().save(out + QStringLiteral("lighting-keyboard-custom-en.png")));
    ASSERT_TRUE(st::selectItem(*window, "kb_deng_combo_modeSelect", 0));

    // Esc sits in the drawing's third column, 74 units from its left edge.
    const QRect esc = c("kb_dkey_0")->rect();
    QWidget* host = window->widget();
    // The area starts 74 left of and 2 above Esc and is 730 × 160, so it covers the whole drawing.
    const QRect area(esc.x() - 74, esc.y() - 2, 730, 160);
    // The strip is six areas tall, one capture per row.
    QImage strip(area.width(), area.height() * 6, QImage::Format_ARGB32);
    QPainter painter(&strip);
    // Each row is captured, then 150 of events pass before the next, so the rows show the preview
    // at successive times.
    for (int i = 0; i < 6; ++i) {
        painter.drawPixmap(0, i * area.height(), host->grab(area));
        st::processEvents(150);
    }
    // Painting is ended before the image is saved.
    painter.end();
    EXPECT_TRUE(strip.save(out + QStringLiteral("lighting-preview-strip.png")));
}

} // namespace
} // namespace kavrel::app::test
