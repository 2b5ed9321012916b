// The keyboard's custom colour operations and synchronisation, on the live records and files.
#include "../profiles/temp_home.h"

#include "kavrel/device/device_channel.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/operations.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/lighting/tables.h"
#include "kavrel/mouse/live.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_store.h"

#include <algorithm>

namespace kavrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using lighting::KeyboardVariant;
using profiles::ProfileKind;

// Each test starts from TempHome. The helpers read what the operations saved, put the keyboard
// into its custom mode and reach one colour slot of the live table.
class CustomColoursTest : public TempHome {
protected:
    // Returns the body of profile "0" for the device and kind with the header stripped. It returns
    // an empty vector when no path is known or no file was written, which the tests read as not
    // saved.
    Bytes savedBody(DeviceKind d, ProfileKind k) {
        const auto path = profiles::profileFilePath(d, k, "0");
        if (!path || !fs::exists(*path)) return {};
        Bytes all = readAll(*path);
        // The body starts right after kProfileHeaderSize bytes, so every offset the tests check is
        // a body offset.
        return Bytes(all.begin() + static_cast<long>(profiles::kProfileHeaderSize), all.end());
    }
    void showCustomMode(KeyboardVariant v) {
        lighting::setKeyboardVariant(v);
        // The custom mode number depends on the variant: 8 for the RGB keyboard, 6 for the
        // single-colour one. paintKey refuses while any other mode is shown.
        lighting::liveLightingSettings(DeviceKind::Keyboard).setMode(v == KeyboardVariant::Rgb ? 8 : 6);
    }
    // A slot is 378 bytes: three per LED for the 126 RGB LEDs. The single-colour keyboard uses
    // only its first 126 bytes, one level per LED.
    std::span<std::uint8_t, 378> slot(std::size_t s) { return lighting::customColorTable().slot(s); }
};

TEST_F(CustomColoursTest, PaintingFollowsTheVariantsLedTable) {
    showCustomMode(KeyboardVariant::Rgb);
    lighting::customHeader().setCustomColor(10, 20, 30);
    lighting::selectCustomSlot(2);
    EXPECT_EQ(lighting::customHeader().customSlot(), 2);

    // Key 13 drives LED 14, so its colour lands at bytes 3 x 14 = 42 to 44 of the selected slot.
    EXPECT_TRUE(lighting::paintKey(13)); // LED 14
    EXPECT_EQ(slot(2)[42], 10);
    EXPECT_EQ(slot(2)[43], 20);
    EXPECT_EQ(slot(2)[44], 30);
    // Both files hold the painted table: header at 64, slot 2 from 68 + 2 x 378.
    const Bytes led = savedBody(DeviceKind::Keyboard, ProfileKind::Lighting);
    ASSERT_EQ(led.size(), profiles::kKeyboardLightingBodySize);
    EXPECT_EQ(led[64], 2);
    EXPECT_EQ(led[68 + 2 * 378 + 43], 20);
    // The device body carries the same lighting layout starting at offset 512.
    const Bytes config = savedBody(DeviceKind::Keyboard, ProfileKind::Device);
    ASSERT_EQ(config.size(), profiles::kKeyboardDeviceBodySize);
    EXPECT_EQ(config[512 + 68 + 2 * 378 + 43], 20);

    // A copy of the whole table shows that the refused paints below leave every slot untouched.
    const auto before = lighting::customColorTable();
    EXPECT_FALSE(lighting::paintKey(16)) << "a key without LED";
    EXPECT_FALSE(lighting::paintKey(126));
    lighting::liveLightingSettings(DeviceKind::Keyboard).setMode(3);
    EXPECT_FALSE(lighting::paintKey(0)) << "another mode is shown";
    EXPECT_EQ(lighting::customColorTable(), before);

    showCustomMode(KeyboardVariant::SingleColour);
    // On the single-colour keyboard a paint writes a full level of 255 into the LED's one byte,
    // not the header colour.
    EXPECT_TRUE(lighting::paintKey(38)); // mono LED 53
    EXPECT_EQ(slot(2)[53], 255);
    EXPECT_FALSE(lighting::paintKey(120));
    lighting::liveLightingSettings(DeviceKind::Keyboard).setMode(8);
    EXPECT_FALSE(lighting::paintKey(0)) << "mode 8 is not the single-colour keyboard's custom mode";
}

TEST_F(CustomColoursTest, AllLitFillsOnlyBlackLedsAndAllDarkClears) {
    showCustomMode(KeyboardVariant::Rgb);
    // The span views the live slot 0, so later checks see the bytes the operations change.
    auto s = slot(0);
    s[0] = 1;        // LED 0: dim red, kept
    s[5] = 9;        // LED 1: a blue component, kept
    s[377] = 0;      // LED 125: black, filled
    lighting::customHeader().setCustomColor(200, 100, 50);
    // An LED counts as black only when all three of its bytes are zero. So LED 125 (bytes 375 to
    // 377) is the only one that takes the header colour.
    lighting::allKeysLit();
    EXPECT_EQ((Bytes{s[0], s[1], s[2]}), (Bytes{1, 0, 0}));
    EXPECT_EQ((Bytes{s[3], s[4], s[5]}), (Bytes{0, 0, 9}));
    EXPECT_EQ((Bytes{s[375], s[376], s[377]}), (Bytes{200, 100, 50}));
    // Offset 68 + 376 is byte 376 of slot 0 in the saved body, the green of LED 125.
    EXPECT_EQ(savedBody(DeviceKind::Keyboard, ProfileKind::Lighting)[68 + 376], 100);
    lighting::allKeysDark();
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::uint8_t b) { return b == 0; }));

    // Only the variant changes here. allKeysLit and allKeysDark then treat each byte as one LED
    // level and touch just the first 126.
    lighting::setKeyboardVariant(KeyboardVariant::SingleColour);
    s[3] = 255;
    s[200] = 7; // past the 126 single-colour LEDs: neither lit nor cleared
    lighting::allKeysLit();
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 126, [](std::uint8_t b) { return b == 255; }));
    EXPECT_EQ(s[126], 0);
    lighting::allKeysDark();
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 126, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(s[200], 7);
    // The threads see the table as saved.
    EXPECT_EQ(lighting::sharedCustom().load(4 + 200), 7);
}

// The keyboard is the source, and the mouse and pad records receive bytes 1 to 8 of its lighting
// settings.
TEST_F(CustomColoursTest, SynchroniseCopiesTheSourcesLightingEverywhere) {
    DeviceChannel kb, ms, mp;
    const std::array<DeviceChannel*, 3> channels{&kb, &ms, &mp};
    auto& keyboard = lighting::liveLightingSettings(DeviceKind::Keyboard);
    auto& pad = lighting::liveLightingSettings(DeviceKind::Pad);
    auto& mouseBytes = mouse::liveMouseSettings().bytes;
    // Distinct keyboard bytes and constant pad and mouse bytes make every copied byte, and both
    // untouched bounds, visible.
    for (std::size_t i = 0; i < 21; ++i) {
        keyboard.bytes[i] = static_cast<std::uint8_t>(0x40 + i);
        pad.bytes[i] = 0x11;
    }
    mouseBytes.fill(0x22);
    // The mode sits in byte 1, so setMode(12) shows up as byte 1 of every copy.
    keyboard.setMode(12);

    lighting::synchronise(DeviceKind::Keyboard, channels);
    for (std::size_t i = 1; i <= 8; ++i) {
        EXPECT_EQ(mouseBytes[i], keyboard.bytes[i]) << i;
        EXPECT_EQ(pad.bytes[i], keyboard.bytes[i]) << i;
        // The sync record holds the same eight bytes, starting from its index 0.
        EXPECT_EQ(lighting::syncLighting().load(i - 1), keyboard.bytes[i]) << i;
    }
    EXPECT_EQ(mouseBytes[1], 12) << "the mode number is copied unchanged";
    // Bytes 0 and 9 keep their fill on both targets, which bounds the copy to bytes 1 to 8.
    EXPECT_EQ(mouseBytes[0], 0x22);
    EXPECT_EQ(mouseBytes[9], 0x22);
    EXPECT_EQ(pad.bytes[0], 0x11);
    EXPECT_EQ(pad.bytes[9], 0x11);
    // All three channels are switched to sync, the source's included.
    EXPECT_TRUE(kb.sync && ms.sync && mp.sync);
    // The two others' files: the pad's lighting file, the mouse's lighting and device files.
    EXPECT_EQ(savedBody(DeviceKind::Pad, ProfileKind::Lighting)[1], 12);
    EXPECT_FALSE(savedBody(DeviceKind::Mouse, ProfileKind::Lighting).empty());
    EXPECT_FALSE(savedBody(DeviceKind::Mouse, ProfileKind::Device).empty());
    EXPECT_TRUE(savedBody(DeviceKind::Keyboard, ProfileKind::Lighting).empty()) << "the source is not saved";

    // Each case names a combo and the sync flag each channel should have afterwards. The
    // single-colour keyboard's combo clears all three.
    struct Case { const char* combo; bool kb, ms, mp; };
    for (const Case& c : {Case{"kb_deng_combo_modeSelect", false, true, true},
                          Case{"kb_deng_onecolor_combo_modeSelect", false, false, false},
                          Case{"ms_deng_combo_modeSelect0", true, true, true},
                          Case{"ms_deng_combo_modeSelect1", true, false, true},
                          Case{"ms_deng_combo_modeSelect2", true, false, true},
                          Case{"mp_deng_combo_modeSelect", true, true, false}}) {
        // The flags go back to true before each case, so no case depends on the one before.
        kb.sync = ms.sync = mp.sync = true;
        lighting::leaveSyncForCombo(c.combo, channels);
        EXPECT_EQ(kb.sync.load(), c.kb) << c.combo;
        EXPECT_EQ(ms.sync.load(), c.ms) << c.combo;
        EXPECT_EQ(mp.sync.load(), c.mp) << c.combo;
    }
}

} // namespace
} // namespace kavrel::test
