// Frames of the lighting effects after a few steps from a given state, byte for byte, against
// values worked out by hand from the effect rules and the tables.
#include "kavrel/lighting/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kavrel::lighting {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds effect settings from the four values every test sets, plus the single colour used when
// colourful is off (black if omitted).
EffectSettings settings(std::uint8_t mode, std::uint8_t brightness, std::uint8_t direction, std::uint8_t colorful,
                        Rgb single = {}) {
    EffectSettings s;
    s.mode = mode;
    s.brightness = brightness;
    s.direction = direction;
    s.colorful = colorful;
    s.red = single.r;
    s.green = single.g;
    s.blue = single.b;
    return s;
}

// A key cell is the colour followed by its level.
KeyCell cell(Rgb q, std::uint8_t level) { return {q.r, q.g, q.b, level}; }

// Keyboard harness: select resets the state for a mode and variant, frame runs one step over the
// custom slot, and built packs the cells into the variant's LED frame.
struct Keyboard {
    KeyboardState st;
    KeyCells cells{};
    std::array<std::uint8_t, CustomColorTable::kSlotSize> custom{};
    KeyboardVariant variant = KeyboardVariant::Rgb;

    void select(std::uint8_t mode) { resetKeyboardEffect(st, variant, mode); }
    bool frame(const EffectSettings& s) {
        KeyboardInputs in{variant, s, std::span<const std::uint8_t, CustomColorTable::kSlotSize>(custom)};
        return keyboardEffect(in, st, cells);
    }
    Bytes built() {
        KeyboardFrame f{};
        // n is the used frame length: 378 bytes for the RGB keyboard, 126 for the single-colour
        // one.
        const std::size_t n = buildKeyboardFrame(variant, cells, f);
        return Bytes(f.begin(), f.begin() + static_cast<long>(n));
    }
};

TEST(LightingPrimitives, StepScaleAndFade) {
    // stepWithin(value, n, direction) moves one step inside 0 to n - 1. Direction 1 counts up and
    // wraps 191 to 0; direction 0 counts down and wraps 0 to 191.
    EXPECT_EQ(stepWithin(0, 192, 1), 1);
    EXPECT_EQ(stepWithin(191, 192, 1), 0);
    EXPECT_EQ(stepWithin(0, 192, 0), 191);
    EXPECT_EQ(stepWithin(200, 96, 0), 95) << "a counter past its range going down lands on n - 1";
    // scaleKeyboard multiplies by the level and shifts right by 8: 255 x 45 >> 8 = 44, 128 x 45 >>
    // 8 = 22, 1 x 45 >> 8 = 0.
    EXPECT_EQ(scaleKeyboard({255, 128, 1}, 45), (Rgb{44, 22, 0}));
    // scalePlus multiplies by level + 1 before the shift, so level 255 keeps each value and level
    // 0 sends 255 to 0.
    EXPECT_EQ(scalePlus({255, 128, 1}, 255), (Rgb{255, 128, 1}));
    EXPECT_EQ(scalePlus({255, 128, 1}, 0), (Rgb{0, 0, 0}));
    // The preview word puts red in the low byte, blue in the middle byte and green in the top
    // byte.
    EXPECT_EQ(previewWord({1, 2, 3}), 1u + 256u * 3 + 65536u * 2);

    // Each row gives a glow and its next value under the fade with false and the fade with true
    // (mode 5). The mode-5 fade leaves 16 and 9 unchanged, and both fades send 8 and below to 0.
    struct Case { std::uint8_t g, other, mode5; };
    for (const Case& c : {Case{255, 225, 215}, Case{128, 98, 88}, Case{127, 107, 97}, Case{64, 44, 34}, Case{63, 53, 53},
                          Case{32, 22, 22}, Case{31, 26, 23}, Case{17, 12, 9}, Case{16, 12, 16}, Case{9, 5, 9},
                          Case{8, 0, 0}, Case{1, 0, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(fadeGlow(c.g, false), c.other) << int(c.g);
        EXPECT_EQ(fadeGlow(c.g, true), c.mode5) << int(c.g);
    }
    // Mode 5's lingering glow: 20 fades to 12 and stays there.
    std::uint8_t g = 20;
    // The first fade takes 20 to 12, and the later calls leave it there.
    for (int i = 0; i < 5; ++i) g = fadeGlow(g, true);
    EXPECT_EQ(g, 12);
}

TEST(KeyboardEffects, ColourCycleAndItsFrame) {
    Keyboard kb;
    kb.select(1);
    // Direction 1 moves the phase from 0 to 1, and brightness 4 gives level 255.
    ASSERT_TRUE(kb.frame(settings(1, 4, 1, 0)));
    EXPECT_EQ(kb.st.phase, 1);
    EXPECT_EQ(kb.cells[0], cell({255, 3, 0}, 255));
    EXPECT_EQ(kb.cells[16], cell({255, 3, 0}, 255)) << "keys without LED still get a cell";
    const Bytes f = kb.built();
    ASSERT_EQ(f.size(), 378u);
    // The frame scales each cell by its level: 255 x 255 >> 8 = 254 and 3 x 255 >> 8 = 2.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 3), (Bytes{254, 2, 0}));
    EXPECT_EQ(Bytes(f.begin() + 39, f.begin() + 42), (Bytes{0, 0, 0})) << "LED 13 belongs to no key";
    EXPECT_EQ(Bytes(f.begin() + 42, f.begin() + 45), (Bytes{254, 2, 0})) << "key 13 drives LED 14";
    // Backwards from 0 the phase wraps to 191: pure red.
    kb.select(1);
    kb.frame(settings(1, 4, 0, 0));
    EXPECT_EQ(kb.st.phase, 191);
    EXPECT_EQ(kb.cells[50], cell({255, 0, 0}, 255));
}

TEST(KeyboardEffects, ColumnWaveBothColourings) {
    Keyboard kb;
    kb.select(0);
    kb.frame(settings(0, 0, 1, 1));
    // Brightness 0 gives level 45, and the colourful wave steps the wheel by 7 per column.
    EXPECT_EQ(kb.cells[105], cell({255, 3, 0}, 45));   // column 0: wheel 1
    EXPECT_EQ(kb.cells[0], cell({255, 73, 0}, 45));    // column 2: wheel 15
    EXPECT_EQ(kb.cells[107], cell({255, 73, 0}, 45));
    const Bytes f = kb.built();
    // Key 0's frame bytes are 255 x 45 >> 8 = 44 and 73 x 45 >> 8 = 12.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 3), (Bytes{44, 12, 0}));

    Keyboard mono;
    mono.select(0);
    mono.frame(settings(0, 4, 1, 0, {10, 20, 30}));
    // Column 0 at BreathCurve96[1 + 10] = 57: level 255 x 57 >> 8.
    EXPECT_EQ(mono.cells[105], cell({10, 20, 30}, 56));
}

TEST(KeyboardEffects, RingRainbowPasses192Backwards) {
    Keyboard kb;
    kb.select(13);
    kb.frame(settings(13, 4, 0, 0));
    EXPECT_EQ(kb.st.phase, 192);
    EXPECT_EQ(kb.cells[51], cell({255, 129, 0}, 255)) << "ring 0 at (192 + 21) mod 192 = wheel 21";
    kb.frame(settings(13, 4, 0, 0));
    EXPECT_EQ(kb.st.phase, 190);
    // Phase 190 gives (190 + 21) mod 192, which is wheel 19.
    EXPECT_EQ(kb.cells[51], cell({255, 109, 0}, 255));
    // The phase is set directly to test the forward end of its range.
    kb.st.phase = 188;
    kb.frame(settings(13, 4, 1, 0));
    EXPECT_EQ(kb.st.phase, 0) << "192 going forwards is 0";
}

TEST(KeyboardEffects, SnakeRestsOneFrameAtEachEnd) {
    Keyboard kb;
    kb.select(12);
    // Going backwards from cursor 0, the first frame lights key 0 and moves the cursor to 106.
    kb.st.cursor = 0;
    kb.st.hueCursor = 0;
    const auto s = settings(12, 4, 0, 1);
    kb.frame(s);
    EXPECT_EQ(kb.st.cursor, 106);
    EXPECT_EQ(kb.st.glow[0], 224); // lit at 254, faded once
    EXPECT_EQ(kb.st.hue[0], 13);
    // Level 223 is the glow 224 scaled by 255 >> 8, and hue 13 picks wheel 13.
    EXPECT_EQ(kb.cells[0], cell({255, 57, 0}, 223));
    kb.frame(s); // the rest frame: nothing lit
    EXPECT_EQ(kb.st.cursor, 105);
    EXPECT_EQ(kb.st.glow[105], 0);
    // Key 0 keeps fading by 30 a frame, from 224 to 194, while nothing new is lit.
    EXPECT_EQ(kb.st.glow[0], 194);
    kb.frame(s);
    EXPECT_EQ(kb.st.glow[105], 224) << "then the last entry of the order";
    EXPECT_EQ(kb.st.cursor, 104);

    kb.st.cursor = 106;
    kb.frame(settings(12, 4, 1, 1));
    EXPECT_EQ(kb.st.cursor, 0) << "forwards past the end: back to 0, nothing lit";
}

TEST(KeyboardEffects, BouncingRippleMarksThePropagatedFront) {
    Keyboard kb;
    kb.select(5);
    // Select seeds column 9 of every front plane with 0x40.
    for (const auto& plane : kb.st.fronts) EXPECT_EQ(plane[9], 0x40);
    const auto s = settings(5, 4, 1, 1);
    kb.frame(s);
    // The seed sits below the keyboard: nothing is marked; it spreads up one row and sideways.
    EXPECT_EQ(kb.st.glow[109], 0);
    EXPECT_EQ(kb.st.fronts[0][9], 0x20);
    EXPECT_EQ(kb.st.fronts[0][8], 0x40);
    EXPECT_EQ(kb.st.fronts[1][9], 0x80);
    EXPECT_EQ(kb.st.fronts[2][10], 0x40);
    kb.frame(s);
    EXPECT_EQ(kb.st.glow[109], 215) << "column 9 row 5 marked, then the mode-5 fade";
    EXPECT_EQ(kb.st.hue[109], 11);
    // Level 214 is 215 x 255 >> 8.
    EXPECT_EQ(kb.cells[109], cell({255, 44, 0}, 214)); // wheel 11
}

TEST(KeyboardEffects, ShowcaseStagesAndWaits) {
    Keyboard kb;
    kb.select(6);
    const auto s = settings(6, 4, 1, 0, {0, 0, 200});
    // The first frame lights every key at 255 and fades it once to 225.
    kb.frame(s);
    EXPECT_EQ(kb.st.glow[0], 225);
    EXPECT_EQ(kb.st.glow[118], 225);
    EXPECT_EQ(kb.cells[118], cell({0, 0, 200}, 224));
    // Twenty frames in all finish stage 0 and restart the phase at 0 for stage 1.
    for (int i = 1; i < 20; ++i) kb.frame(s);
    EXPECT_EQ(kb.st.stage, 1);
    EXPECT_EQ(kb.st.phase, 0);

    // Phase 31 and a glowing key 72 check that the stage waits for that key to go dark.
    kb.st.phase = 31;
    kb.st.glow[72] = 5;
    kb.frame(s);
    EXPECT_EQ(kb.st.stage, 1) << "waits while key 72 glows";
    // The fade takes 5 straight to 0, so the next frame can move on.
    EXPECT_EQ(kb.st.glow[72], 0);
    kb.frame(s);
    EXPECT_EQ(kb.st.stage, 2);
    kb.frame(s);
    EXPECT_EQ(kb.st.stage, 3);
    EXPECT_EQ(kb.st.fronts[3][11], 0x04) << "seeded at key 52 (column 11, row 2)";

    // Stage 4 is forced directly, and after it the showcase starts again at stage 0.
    kb.st.stage = 4;
    kb.st.glow[105] = 3;
    kb.frame(s);
    EXPECT_EQ(kb.st.stage, 4) << "waits while key 105 glows";
    kb.frame(s);
    EXPECT_EQ(kb.st.stage, 0);
}

TEST(KeyboardEffects, TwinkleLightsThreeKeysOfThePermutation) {
    Keyboard kb;
    kb.select(9);
    // From permutation position 0, one frame lights three keys with hues 10, 20 and 30 and
    // advances the position by 3.
    kb.st.twinklePos = 0;
    kb.st.hueCursor = 0;
    kb.frame(settings(9, 4, 1, 1));
    EXPECT_EQ(kb.st.twinklePos, 3);
    for (auto [key, hue] : {std::pair{109, 10}, {75, 20}, {85, 30}}) {
        EXPECT_EQ(kb.st.hue[key], hue) << key;
        EXPECT_EQ(kb.st.glow[key], 225) << key;
    }
    // Key 109 shows wheel 10 at level 224, and keys that are not lit stay at level 0.
    EXPECT_EQ(kb.cells[109], cell({255, 38, 0}, 224));
    EXPECT_EQ(kb.cells[0].level, 0);
}

TEST(KeyboardEffects, InitialisationsAndFlashes) {
    Keyboard kb;
    kb.select(4);
    // Mode 4 gives key i the hue 33 x (i + 1) mod 192, so 33 x 6 = 198 wraps to 6 and 33 x 7 = 231
    // wraps to 39.
    EXPECT_EQ(Bytes(kb.st.hue.begin(), kb.st.hue.begin() + 7), (Bytes{33, 66, 99, 132, 165, 6, 39}));
    kb.frame(settings(4, 4, 1, 0, {9, 9, 9}));
    // One frame moves key 0 from hue 33 to 34, and the single colour is ignored.
    EXPECT_EQ(kb.cells[0], cell(ColorWheel[34], 255)) << "always a rainbow";

    kb.select(16);
    EXPECT_EQ(kb.st.flashPhase[105], 175); // column 0: 192 - 6 x 35 wraps past 192 once
    EXPECT_EQ(kb.st.flashPhase[0], 141);
    EXPECT_EQ(kb.st.flashPhase[26], 74);
    EXPECT_EQ(kb.st.hue[26], 42);
    // This frame moves key 26's flash phase from 74 to 75.
    kb.frame(settings(16, 4, 1, 1));
    EXPECT_EQ(kb.cells[26], cell(ColorWheel[42], 3)); // FlashCurve[75] = 4
    EXPECT_EQ(kb.cells[0].level, 0);

    // When the flash phase wraps from 191 to 0, the key takes a new hue: 4 here, with the hue
    // cursor at 250.
    kb.st.flashPhase[26] = 191;
    kb.st.hueCursor = 250;
    kb.frame(settings(16, 4, 1, 1));
    EXPECT_EQ(kb.st.flashPhase[26], 0);
    EXPECT_EQ(kb.st.hue[26], 4);
    // Hue 200 reads wheel 200 - 192 = 8.
    kb.st.hue[26] = 200;
    kb.frame(settings(16, 4, 1, 1));
    EXPECT_EQ(kb.cells[26].red, ColorWheel[8].r) << "hues past the wheel count from its start";
    EXPECT_EQ(kb.cells[26].green, ColorWheel[8].g);
}

TEST(KeyboardEffects, SingleColourVariant) {
    Keyboard kb;
    // In the single-colour variant only the levels change, and the frame holds one byte per LED.
    kb.variant = KeyboardVariant::SingleColour;
    kb.select(2);
    kb.cells[0].red = 7;
    ASSERT_TRUE(kb.frame(settings(2, 0, 1, 0)));
    EXPECT_EQ(kb.cells[0], (KeyCell{7, 0, 0, 45})) << "only levels change";
    Bytes f = kb.built();
    ASSERT_EQ(f.size(), 126u);
    EXPECT_EQ(f[53], 45) << "key 38 drives LED 53";
    EXPECT_EQ(f[16], 0) << "LED 16 belongs to no key";
    EXPECT_EQ(keyPreviewWord(kb.variant, kb.cells[0]), 0xF6FF00u);

    // Byte 53 of the custom slot belongs to key 38, so mode 6 lights that key at 255 x 255 >> 8 =
    // 254.
    kb.custom[53] = 255;
    kb.frame(settings(6, 4, 1, 0));
    EXPECT_EQ(kb.cells[38].level, 254);
    EXPECT_EQ(kb.cells[0].level, 0);

    // In this variant the colour cycle phase wraps from 127 to 0, where key 5's level is 0.
    kb.select(1);
    kb.st.phase = 127;
    kb.frame(settings(1, 4, 1, 0));
    EXPECT_EQ(kb.st.phase, 0);
    EXPECT_EQ(kb.cells[5].level, 0);

    const KeyCells before = kb.cells;
    // frame returns false for modes 11 to 16 on this variant.
    for (std::uint8_t mode = 11; mode <= 16; ++mode) EXPECT_FALSE(kb.frame(settings(mode, 4, 1, 0))) << int(mode);
    EXPECT_EQ(kb.cells, before) << "modes 11-16 keep the last levels";
}

TEST(KeyboardEffects, CustomColoursAndFrameLayout) {
    Keyboard kb;
    // Bytes 42 and 44 belong to LED 14, so key 13 gets red 100 and blue 50.
    kb.custom[3 * 14] = 100;
    kb.custom[3 * 14 + 2] = 50;
    kb.frame(settings(8, 4, 1, 0));
    EXPECT_EQ(kb.cells[13], cell({100, 0, 50}, 255));
    const Bytes f = kb.built();
    // The frame scales by level 255, so 100 becomes 99 and 50 becomes 49.
    EXPECT_EQ(Bytes(f.begin() + 42, f.begin() + 45), (Bytes{99, 0, 49}));
    EXPECT_EQ(keyPreviewWord(KeyboardVariant::Rgb, kb.cells[13]), 100u + 256u * 50);
}

// ---- mouse ----

TEST(MouseEffects, Modes) {
    MouseState st;
    MouseCells cells{};
    const Rgb dpi{1, 2, 3};

    // The wave counter runs over 0 to 399 and the zone counter over 0 to 191.
    st.wave = 3;
    ASSERT_TRUE(mouseEffect(settings(3, 4, 0, 0), dpi, st, cells));
    EXPECT_EQ(st.wave, 399) << "backwards from 3 continues at 399";
    EXPECT_EQ(cells[0], cell({0, 0, 0}, 255));
    EXPECT_EQ(cells[1], cell({255, 119, 0}, 255)); // (399 + 21) mod 400 = 20
    EXPECT_EQ(st.zone, 191);
    EXPECT_EQ(cells[17], cell(ColorWheel[14], 255)) << "second zone at (191 + 15) mod 192";
    // LED 18 shows the DPI colour passed in.
    EXPECT_EQ(cells[18], cell(dpi, 255));

    // The comet runs against the direction setting.
    resetMouseEffect(st);
    // After a reset the comet sits on LED 16. Level 238 is the comet glow 239 scaled by 255 >> 8,
    // and LED 15 stays dark.
    mouseEffect(settings(1, 4, 1, 0, {0, 200, 0}), dpi, st, cells);
    EXPECT_EQ(st.strip, 16);
    EXPECT_EQ(st.comet[16], 239);
    EXPECT_EQ(cells[16], cell({0, 200, 0}, 238));
    EXPECT_EQ(cells[15].level, 0);
    // With colourful set, the comet takes its colour from MouseColors8 at index cometColor.
    st.strip = 1;
    mouseEffect(settings(1, 4, 1, 1), dpi, st, cells);
    EXPECT_EQ(st.cometColor, 1);
    EXPECT_EQ(cells[0], cell(MouseColors8[1], 238));

    // Brightness 0 gives level 45 for both the single colour and the DPI LED.
    mouseEffect(settings(5, 0, 1, 0, {10, 20, 30}), dpi, st, cells);
    EXPECT_EQ(cells[17], cell({10, 20, 30}, 45));
    EXPECT_EQ(cells[18], cell(dpi, 45));

    mouseEffect(settings(6, 4, 1, 0, {10, 20, 30}), dpi, st, cells);
    EXPECT_EQ(cells[3], cell({0, 0, 0}, 255));

    // Breathing wraps the strip phase from 127 to 0 and the colour index from 6 to 0 in
    // MouseColors7.
    st.strip = 127;
    st.breathColor = 6;
    mouseEffect(settings(4, 4, 1, 1), dpi, st, cells);
    EXPECT_EQ(st.strip, 0);
    EXPECT_EQ(st.breathColor, 0);
    EXPECT_EQ(cells[17], cell(MouseColors7[0], 0)) << "group 5 holds LED 17";

    // mouseEffect returns false for mode 8 and leaves every cell as it was.
    const MouseCells before = cells;
    EXPECT_FALSE(mouseEffect(settings(8, 4, 1, 1), dpi, st, cells));
    EXPECT_EQ(cells, before);
    EXPECT_EQ(mouseCycleSleep(4), 56);
}

// ---- mouse pad ----

struct Pad {
    // Pad harness: the hue cursor is passed by pointer so the effects can advance it across
    // frames. event and now feed the flash mode's mouse trigger and its timer.
    PadState st;
    PadOutput out;
    std::uint8_t hueCursor = 0;
    bool frame(const EffectSettings& s, bool event = false, std::int64_t now = 0) {
        return padEffect(PadInputs{s, &hueCursor, event, now}, st, out);
    }
    // Returns the three bytes of pad LED i.
    Bytes led(std::size_t i) const { return Bytes(out.frame.begin() + 3 * i, out.frame.begin() + 3 * i + 3); }
};

TEST(PadEffects, GrowingBarEnds) {
    Pad pad;
    // The bar runs from -1 to 15 and turns at each end; a 45-byte frame is 15 LEDs.
    pad.st.bar = 14;
    pad.frame(settings(4, 4, 1, 1));
    EXPECT_EQ(pad.st.bar, 15);
    EXPECT_TRUE(pad.st.barFalling);
    EXPECT_EQ(pad.out.frameSize, 45u);
    EXPECT_TRUE(std::all_of(pad.out.frame.begin(), pad.out.frame.end(), [](auto b) { return b == 0; }))
        << "bar 15 forwards lights nothing";
    EXPECT_EQ(pad.out.alpha[0], 0);

    pad.st.bar = 0;
    pad.frame(settings(4, 4, 1, 1));
    EXPECT_EQ(pad.st.bar, -1);
    EXPECT_FALSE(pad.st.barFalling);
    EXPECT_EQ(pad.led(1), (Bytes{255, 22, 0})) << "bar -1 lights everything, wheel 7 on LED 1";
    // Bar -1 lights every LED, and LED i takes wheel 7 x i, which is 98 for LED 14.
    EXPECT_EQ(pad.led(14), (Bytes{ColorWheel[98].r, ColorWheel[98].g, ColorWheel[98].b}));
    EXPECT_EQ(pad.out.alpha[14], 255);
}

TEST(PadEffects, SlidePausesAtEachEnd) {
    Pad pad;
    pad.frame(settings(7, 4, 1, 1));
    EXPECT_EQ(pad.st.slide, 0x1F80);
    EXPECT_EQ(pad.out.frameSize, 45u);
    for (std::size_t led : {0, 1, 2, 3, 4}) EXPECT_EQ(pad.led(led), (Bytes{255, 0, 0})) << led; // wheel 191
    EXPECT_EQ(pad.led(5), (Bytes{0, 0, 0}));

    // A slide count of 14 is the forward end: no frame is sent, a 1000 ms pause follows and the
    // direction turns.
    pad.st.slideCount = 14;
    pad.frame(settings(7, 4, 1, 1));
    EXPECT_EQ(pad.out.frameSize, 0u);
    EXPECT_EQ(pad.out.pauseMs, 1000);
    EXPECT_FALSE(pad.st.slideForward);
    EXPECT_EQ(pad.st.slide, 252);

    // A count of 0 is the other end, which turns the slide forwards again.
    pad.st.slideCount = 0;
    pad.frame(settings(7, 4, 1, 1));
    EXPECT_EQ(pad.out.frameSize, 0u);
    EXPECT_EQ(pad.out.pauseMs, 1000);
    EXPECT_TRUE(pad.st.slideForward);
    EXPECT_EQ(pad.st.slide, 0x3F00);
}

TEST(PadEffects, FlashOnMouseEventLastsPast100ms) {
    Pad pad;
    const auto s = settings(8, 4, 1, 1);
    // Without a mouse event the 60-byte frame stays dark.
    pad.frame(s, false, 0);
    EXPECT_EQ(pad.out.frameSize, 60u);
    EXPECT_EQ(pad.led(0), (Bytes{0, 0, 0}));
    // A mouse event at 1000 ms starts a flash in wheel 14.
    pad.frame(s, true, 1000);
    EXPECT_EQ(pad.st.flashColor, 14);
    EXPECT_EQ(pad.led(0), (Bytes{255, 65, 0})); // wheel 14
    // At 99 ms the flash is still on. At 100 ms it ends, but that frame is still drawn lit.
    pad.frame(s, false, 1099);
    EXPECT_TRUE(pad.st.flashOn);
    pad.frame(s, false, 1100);
    EXPECT_FALSE(pad.st.flashOn);
    EXPECT_EQ(pad.led(14), (Bytes{255, 65, 0})) << "the frame after 100 ms is still lit";
    pad.frame(s, false, 1101);
    EXPECT_EQ(pad.led(14), (Bytes{0, 0, 0}));
    // In this mode the bytes from 45 on stay zero.
    EXPECT_TRUE(std::all_of(pad.out.frame.begin() + 45, pad.out.frame.end(), [](auto b) { return b == 0; }));
}

TEST(PadEffects, RippleStaticAndWave) {
    Pad pad;
    resetPadEffect(pad.st, 5);
    pad.frame(settings(5, 4, 1, 1));
    EXPECT_EQ(pad.hueCursor, 11);
    EXPECT_EQ(pad.st.padHue[0], 11);
    EXPECT_EQ(pad.st.ring[14], 1) << "towards lower positions: 0 moves to 14";
    EXPECT_EQ(pad.st.padGlow[0], 225);
    EXPECT_EQ(pad.out.alpha[0], 224);
    // The LED colour is scaled twice, first by the glow 225 and then by 255.
    const Rgb q = scalePlus(scalePlus(ColorWheel[11], 225), 255);
    EXPECT_EQ(pad.led(0), (Bytes{q.r, q.g, q.b}));

    // Static mode at brightness 0 gives alpha 45 and scales by 45 + 1.
    pad.frame(settings(2, 0, 1, 0, {200, 100, 0}));
    EXPECT_EQ(pad.out.frameSize, 60u);
    EXPECT_EQ(pad.led(7), (Bytes{35, 17, 0})); // x 46 >> 8
    EXPECT_EQ(pad.out.alpha[7], 45);

    pad.st.padPhase = 0;
    // The wave steps the wheel by 7 per pad column, and LEDs 0 and 4 sit in column 0.
    pad.frame(settings(6, 4, 1, 1));
    EXPECT_EQ(pad.led(0), (Bytes{255, 3, 0}));  // column 0
    EXPECT_EQ(pad.led(4), (Bytes{255, 3, 0}));
    EXPECT_EQ(pad.led(14), (Bytes{114, 255, 0})); // column 6: wheel 1 + 42
    // Mode 9 draws nothing on the pad: it returns false with an empty frame.
    EXPECT_FALSE(pad.frame(settings(9, 4, 1, 1)));
    EXPECT_EQ(pad.out.frameSize, 0u);
}

// ---- synchronised ----

TEST(SyncEffects, ColourCycleFillsEveryFrame) {
    SyncOutput out;
    std::uint8_t cursor = 0;
    // Mode 1 advances the shared cursor from 0 to 1 and fills every keyboard LED with wheel 1.
    ASSERT_TRUE(syncEffect(settings(1, 4, 1, 0), cursor, out));
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(out.sleepAfterMs, 6);
    for (std::size_t led = 0; led < 126; ++led)
        ASSERT_EQ(Bytes(out.keyboardFrame.begin() + 3 * led, out.keyboardFrame.begin() + 3 * led + 3), (Bytes{255, 3, 0})) << led;
    // The mouse frame repeats the start of the keyboard frame byte for byte.
    EXPECT_TRUE(std::equal(out.mouseFrame.begin(), out.mouseFrame.end(), out.keyboardFrame.begin()));
    // Pad LED 14 occupies bytes 42 to 44, so byte 43 is its green and byte 44 its blue.
    EXPECT_EQ(out.padFrame[44], 0);
    EXPECT_EQ(out.padFrame[43], 3);
    EXPECT_EQ(out.mousePreview[19], cell({255, 3, 0}, 255));

    EXPECT_FALSE(syncEffect(settings(4, 4, 1, 0), cursor, out)) << "modes above 3 draw nothing";
    EXPECT_EQ(cursor, 1);
}

TEST(SyncEffects, ColumnWaveAcrossDevices) {
    SyncOutput out;
    std::uint8_t cursor = 0;
    syncEffect(settings(0, 4, 1, 1), cursor, out);
    // Key 105 sits in column 0 and drives keyboard bytes 315 to 317.
    EXPECT_EQ(out.keyPreview[105], cell({255, 3, 0}, 255));
    EXPECT_EQ(Bytes(out.keyboardFrame.begin() + 315, out.keyboardFrame.begin() + 318), (Bytes{255, 3, 0}));
    // Mouse LEDs 0, 6 and 12 share column 0.
    for (std::size_t led : {0, 6, 12}) EXPECT_EQ(out.mouseFrame[3 * led + 1], 3) << led;
    EXPECT_EQ(out.mouseFrame[3 * 1 + 1], 26) << "mouse group 1 is column 1: wheel 1 + 7";
    // Pad LED 14 reads wheel 1 + 98 = 99.
    EXPECT_EQ(out.padFrame[3 * 14 + 1], ColorWheel[99].g);

    // The cursor is set to 63 inside the call, and mode 3 advances it to 64.
    syncEffect(settings(3, 0, 1, 0, {255, 255, 255}), cursor = 63, out);
    EXPECT_EQ(cursor, 64);
    EXPECT_EQ(out.keyPreview[0], cell({255, 255, 255}, 44));
    EXPECT_EQ(out.keyboardFrame[0], 45) << "255 scaled by 255 + 1, then by 45 + 1";
}

TEST(KeyboardEffects, BreathingCountsItsStepAtEachTurn) {
    Keyboard kb;
    // Keyboard breathing wraps the phase from 127 to 0 and moves its step from 2 back to 0.
    kb.st.phase = 127;
    kb.st.effectStep = 2;
    kb.frame(settings(2, 4, 1, 1));
    EXPECT_EQ(kb.st.phase, 0);
    EXPECT_EQ(kb.st.effectStep, 0) << "0, 1, 2, 0";
    EXPECT_EQ(kb.cells[0], cell(ColorWheel[50], 0));
    kb.frame(settings(2, 4, 1, 1));
    EXPECT_EQ(kb.st.effectStep, 0);
    EXPECT_EQ(kb.cells[0], cell(ColorWheel[51], 0)); // BreathCurve128[1] = 1: 255 x 1 >> 8

    Pad pad;
    // The pad's breathing also counts its step when its phase wraps from 127.
    pad.st.padPhase = 127;
    pad.frame(settings(3, 4, 1, 0, {0, 0, 255}));
    EXPECT_EQ(pad.st.effectStep, 1);
    EXPECT_EQ(pad.out.frameSize, 60u);
}

} // namespace
} // namespace kavrel::lighting
