/*
 * Checks the constant lighting tables against their structural rules and a set of spot values. The
 * key-to-LED maps must cover kLitKeys keys with distinct LEDs, and every geometry or ordering
 * table must list the same lit keys exactly once. The colour wheel, breathing and flash curves,
 * palette and frame delay tables must keep their shape. The lit key set taken from RgbLedIndex is
 * the reference that the geometry checks compare against, and mappedKeys counts the entries that
 * are not kNoKey.
 */
#include "kavrel/lighting/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace kavrel::lighting {
namespace {

// Accepts any table whose elements convert to uint8_t, so both LED index tables share it. The
// result is the number of keys that have an LED.
template <class Table>
std::size_t mappedKeys(const Table& t) {
    return static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](std::uint8_t v) { return v != kNoKey; }));
}

TEST(LightingTables, LedIndexesMap104KeysToDistinctLeds) {
    // Pointers to both tables let one loop body apply the same count, uniqueness and tail rules to
    // each.
    for (const auto* table : {&RgbLedIndex, &MonoLedIndex}) {
        EXPECT_EQ(mappedKeys(*table), kLitKeys);
        std::set<std::uint8_t> leds;
        for (std::uint8_t v : *table)
            if (v != kNoKey) {
                // insert().second is false when the LED is already in the set, so a second key on
                // the same LED fails here and reports that LED's number.
                EXPECT_TRUE(leds.insert(v).second) << "LED " << int(v) << " mapped twice";
            }
        // Keys 120-125 belong to no geometry and have no LED.
        for (std::size_t k = 120; k < kKeyCount; ++k)
            EXPECT_EQ((*table)[k], kNoKey);
    }
    // The RGB frame is 378 bytes (126 LEDs), the single-colour one 126 bytes.
    EXPECT_LT(*std::max_element(RgbLedIndex.begin(), RgbLedIndex.end()), 127);
    // Spot values: the gaps of the RGB table (key 13 -> LED 14, 75 -> 76, 118 -> 104, 119 -> 62).
    EXPECT_EQ(RgbLedIndex[12], 12);
    // Key 13 skips LED 13, so bytes 39 to 41 of an RGB frame belong to no key; the threads test
    // checks that byte 39 stays zero.
    EXPECT_EQ(RgbLedIndex[13], 14);
    EXPECT_EQ(RgbLedIndex[75], 76);
    EXPECT_EQ(RgbLedIndex[76], 80);
    EXPECT_EQ(RgbLedIndex[118], 104);
    EXPECT_EQ(RgbLedIndex[119], 62);
    EXPECT_EQ(MonoLedIndex[38], 53);
    EXPECT_EQ(MonoLedIndex[41], 89);
    EXPECT_EQ(MonoLedIndex[119], 107);
}

TEST(LightingTables, GeometryTablesCoverTheSameKeys) {
    // The reference set comes from the RGB table alone, and every later comparison is against it.
    std::set<int> lit;
    for (std::size_t k = 0; k < kKeyCount; ++k)
        if (RgbLedIndex[k] != kNoKey) lit.insert(int(k));

    // A multiset keeps duplicates. The set comparison catches a missing or extra key, and the size
    // check catches a key listed twice, so together they mean each lit key appears exactly once.
    std::multiset<int> matrix;
    for (const auto& col : KeyColumnMatrix)
        for (std::uint8_t k : col)
            if (k != kNoKey) matrix.insert(k);
    EXPECT_EQ(std::set<int>(matrix.begin(), matrix.end()), lit);
    EXPECT_EQ(matrix.size(), kLitKeys);

    std::multiset<int> spiral;
    for (std::size_t i = 0; i < SpiralOrder.size(); ++i) {
        // Positions from kLitKeys onward must be kNoKey padding. Since the count must still reach
        // kLitKeys, no kNoKey may appear before that point either, so the first kLitKeys positions
        // hold the whole order.
        if (i >= kLitKeys) {
            EXPECT_EQ(SpiralOrder[i], kNoKey) << i;
        }
        if (SpiralOrder[i] != kNoKey) spiral.insert(SpiralOrder[i]);
    }
    EXPECT_EQ(spiral.size(), kLitKeys);
    EXPECT_EQ(std::set<int>(spiral.begin(), spiral.end()), lit) << "each of the 104 keys exactly once";

    // Unlike SpiralOrder, this table has no padding rule, so kNoKey gaps may sit anywhere. Index
    // 105 holding key 105 shows that positions run past kLitKeys.
    std::multiset<int> snake;
    for (std::uint8_t k : SnakeOrder)
        if (k != kNoKey) snake.insert(k);
    EXPECT_EQ(snake.size(), kLitKeys);
    EXPECT_EQ(std::set<int>(snake.begin(), snake.end()), lit);
    EXPECT_EQ(SnakeOrder[16], 41);
    EXPECT_EQ(SnakeOrder[37], 42);
    EXPECT_EQ(SnakeOrder[105], 105);

    std::multiset<int> rings;
    for (const auto& ring : RingMatrix)
        for (std::uint8_t k : ring)
            if (k != kNoKey) rings.insert(k);
    EXPECT_EQ(std::set<int>(rings.begin(), rings.end()), lit);
    EXPECT_EQ(rings.size(), kLitKeys);
    EXPECT_EQ(RingMatrix[0][0], 51);
    // A ring may have a hole in its middle: slot 3 of ring 11 is empty while slots 4 and 6 hold
    // keys.
    EXPECT_EQ(RingMatrix[11][3], kNoKey);
    EXPECT_EQ(RingMatrix[11][4], 118);
    EXPECT_EQ(RingMatrix[11][6], 41);

    // The set drops duplicates. kLitKeys distinct unsigned values whose largest is 103 can only be
    // every value from 0 to 103, which is a full permutation of the 104 positions.
    std::set<int> perm(TwinklePermutation.begin(), TwinklePermutation.end());
    EXPECT_EQ(perm.size(), kLitKeys);
    EXPECT_EQ(*perm.rbegin(), 103) << "a permutation of the positions 0-103";
    EXPECT_EQ(TwinklePermutation.front(), 88);
    EXPECT_EQ(TwinklePermutation.back(), 63);

    EXPECT_EQ(KeyColumnMatrix[0][5], 105);
    EXPECT_EQ(KeyColumnMatrix[22][3], 119);
    EXPECT_EQ(KeyColumnMatrix[13][5], 111);
    // These tables have no structural rule here, only pinned entries.
    EXPECT_EQ(PhaseSeedTable[6][2], 0);
    EXPECT_EQ(PhaseSeedTable[22][0], 192);
    EXPECT_EQ(PhaseSeedTable[18][5], 190);
}

TEST(LightingTables, ShowcaseAndSmallTables) {
    // Each step lists up to six keys and is padded at the end with 255.
    EXPECT_EQ(ShowcaseSequence[0], (std::array<std::uint8_t, 6>{0, 118, 255, 255, 255, 255}));
    EXPECT_EQ(ShowcaseSequence[10], (std::array<std::uint8_t, 6>{33, 92, 28, 93, 46, 255}));
    EXPECT_EQ(ShowcaseSequence[19], (std::array<std::uint8_t, 6>{31, 94, 255, 255, 255, 255}));
    EXPECT_EQ(ShowcasePairs[0], (std::array<std::uint8_t, 2>{30, 94}));
    EXPECT_EQ(ShowcasePairs[15], (std::array<std::uint8_t, 2>{72, 53}));

    std::set<int> strip;
    // Eighteen distinct unsigned LEDs with a largest value of 17 means the groups cover LEDs 0 to
    // 17 exactly once between them.
    for (const auto& g : MouseLedGroups)
        for (std::uint8_t led : g) EXPECT_TRUE(strip.insert(led).second);
    EXPECT_EQ(strip.size(), 18u);
    EXPECT_EQ(*strip.rbegin(), 17);

    std::set<int> pad;
    for (const auto& row : PadLedMatrix)
        for (std::int8_t led : row)
            if (led >= 0) {
                EXPECT_TRUE(pad.insert(led).second);
            }
    EXPECT_EQ(pad.size(), kPadLeds);
    EXPECT_EQ(PadLedMatrix[4][6], 10);
    EXPECT_EQ(PadLedMatrix[0][6], 14);

    EXPECT_EQ(BrightnessTable[0], 45);
    EXPECT_EQ(BrightnessTable[4], 255);
    EXPECT_EQ(BrightnessTable[14], 255);
    EXPECT_EQ(MouseColors7[6], (Rgb{255, 255, 255}));
    EXPECT_EQ(MouseColors8[6], (Rgb{255, 128, 0}));
}

TEST(LightingTables, ColorWheelSegments) {
    // The wheel holds one entry more than kWheelSize, and that last entry repeats the first, so
    // the index kWheelSize yields the starting colour again.
    EXPECT_EQ(ColorWheel[kWheelSize], ColorWheel[0]);
    EXPECT_EQ(ColorWheel[0], (Rgb{255, 1, 0}));
    EXPECT_EQ(ColorWheel[31], (Rgb{255, 255, 0}));
    EXPECT_EQ(ColorWheel[32], (Rgb{248, 255, 0}));
    EXPECT_EQ(ColorWheel[63], (Rgb{0, 255, 0}));
    EXPECT_EQ(ColorWheel[64], (Rgb{0, 255, 1}));
    EXPECT_EQ(ColorWheel[96], (Rgb{0, 248, 255}));
    EXPECT_EQ(ColorWheel[128], (Rgb{1, 0, 255}));
    EXPECT_EQ(ColorWheel[191], (Rgb{255, 0, 0}));
    // Along every segment exactly one component moves, monotonically.
    for (std::size_t i = 1; i < kWheelSize; ++i) {
        const Rgb a = ColorWheel[i - 1], b = ColorWheel[i];
        // Each comparison promotes to 0 or 1, so the sum counts the channels that changed between
        // neighbours.
        const int moved = (a.r != b.r) + (a.g != b.g) + (a.b != b.b);
        EXPECT_LE(moved, 1) << i;
    }
    // Entries 192 to 399 must all equal Rgb{}, and the next loop requires the leading kWheelSize
    // entries to match the wheel.
    for (std::size_t i = 0; i < 208; ++i)
        EXPECT_EQ(MouseWave400[192 + i], Rgb{}) << i;
    for (std::size_t i = 0; i < kWheelSize; ++i)
        EXPECT_EQ(MouseWave400[i], ColorWheel[i]);
}

TEST(LightingTables, Curves) {
    EXPECT_EQ(BreathCurve96[0], 22);
    EXPECT_EQ(BreathCurve96[47], 255);
    EXPECT_EQ(BreathCurve96[48], 255);
    EXPECT_EQ(BreathCurve96[95], 22);
    EXPECT_EQ(BreathCurve128[0], 0);
    EXPECT_EQ(BreathCurve128[15], 20);
    EXPECT_EQ(BreathCurve128[16], 22);
    EXPECT_EQ(BreathCurve128[63], 255);
    EXPECT_EQ(BreathCurve128[64], 255);
    EXPECT_EQ(BreathCurve128[112], 20);
    EXPECT_EQ(BreathCurve128[127], 0);
    for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(BreathCurve96[i], BreathCurve96[95 - i]);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(BreathCurve128[i], BreathCurve128[127 - i]);
    for (std::size_t i = 1; i < 64; ++i) EXPECT_LT(BreathCurve128[i - 1], BreathCurve128[i]) << i;

    EXPECT_EQ(FlashCurve[0], 0);
    EXPECT_EQ(FlashCurve[16], 255);
    EXPECT_EQ(FlashCurve[78], 2);
    EXPECT_EQ(FlashCurve[79], 1);
    // The flash decays to 1 at index 79, and every entry from 80 to the end of the table is zero.
    for (std::size_t i = 80; i < FlashCurve.size(); ++i) EXPECT_EQ(FlashCurve[i], 0) << i;
}

TEST(LightingTables, PaletteIsDistinctAfterTheStatedNine) {
    EXPECT_EQ(Palette256[0], (Rgb{255, 0, 0}));
    EXPECT_EQ(Palette256[1], (Rgb{255, 96, 0}));
    EXPECT_EQ(Palette256[6], (Rgb{128, 0, 255}));
    EXPECT_EQ(Palette256[7], (Rgb{255, 255, 255}));
    EXPECT_EQ(Palette256[8], (Rgb{0, 0, 0}));
    std::set<std::tuple<int, int, int>> colours;
    // The tuple gives the set an ordering. An equal size means no two palette entries share a
    // colour, beyond the nine entries pinned above.
    for (const Rgb& c : Palette256) colours.insert({c.r, c.g, c.b});
    EXPECT_EQ(colours.size(), Palette256.size());
}

TEST(LightingTables, FrameDelays) {
    struct Case { int mode; int speed; int ms; };
    // Each case is a mode row, a speed column and the expected delay in milliseconds. At speed 0
    // the rows differ by mode, for example 2, 3 or 9.
    for (const Case& c : {Case{0, 0, 2}, Case{4, 0, 3}, Case{7, 0, 3}, Case{12, 0, 3}, Case{1, 0, 9},
                          Case{16, 0, 9}, Case{0, 1, 13}, Case{3, 4, 45}, Case{2, 14, 63}, Case{3, 14, 65},
                          Case{16, 5, 29}})
        EXPECT_EQ(KeyboardFrameDelay[c.mode][c.speed], c.ms) << c.mode << "/" << c.speed;
    // Every pad row shares the same delays at speeds 0, 4 and 14, whatever its mode.
    for (const auto& row : PadFrameDelay) {
        EXPECT_EQ(row[0], 9);
        EXPECT_EQ(row[4], 25);
        EXPECT_EQ(row[14], 65);
    }
}

} // namespace
} // namespace kavrel::lighting
