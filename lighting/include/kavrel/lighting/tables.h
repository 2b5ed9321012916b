// Fixed tables of the lighting model: keyboard geometry and LED maps, animation orders, curves,
// colour tables and frame delays. Key number 126 (and -1 in the pad matrix) means "none".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kavrel::lighting {

// Three colour channels, zero by default; the defaulted equality compares all three, so two
// entries are equal only when red, green and blue all match.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// One past the last key number (0-125), so a lookup that yields 126 can never be taken for a real
// key; paintKey compares LED indexes against it and refuses such keys.
inline constexpr std::uint8_t kNoKey = 126;
inline constexpr std::size_t kKeyCount = 126;   // key numbers 0-125
inline constexpr std::size_t kLitKeys = 104;    // keys with an LED on either keyboard
inline constexpr std::size_t kKeyColumns = 23;
inline constexpr std::size_t kKeyRows = 6;
// Six hue segments of 32 entries each, as built by makeColorWheel (6 x 32 = 192).
inline constexpr std::size_t kWheelSize = 192;
inline constexpr std::size_t kMouseLeds = 20;
// Matches the 15 LED numbers 0-14 that PadLedMatrix places on the pad's three edges.
inline constexpr std::size_t kPadLeds = 15;

// Key number -> LED number in the RGB frame (3 bytes per LED).
inline constexpr std::array<std::uint8_t, kKeyCount> RgbLedIndex{
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 126, 126, 126, 126,
    126, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
    40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
    60, 61, 126, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 76, 80, 81, 82, 126,
    126, 126, 126, 126, 84, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 97, 99, 101, 102, 103,
    126, 126, 126, 126, 126, 105, 106, 107, 108, 109, 110, 111, 113, 119, 120, 121, 123, 124, 104, 62,
    126, 126, 126, 126, 126, 126,
};

// Key number -> LED number in the single-colour frame (1 byte per LED).
inline constexpr std::array<std::uint8_t, kKeyCount> MonoLedIndex{
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 126, 126, 126, 126,
    126, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 53, 35,
    71, 89, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 68,
    69, 70, 126, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 67, 86, 87, 88, 126,
    126, 126, 126, 126, 72, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 103, 104, 105,
    126, 126, 126, 126, 126, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 106, 107,
    126, 126, 126, 126, 126, 126,
};

// [column][row]: key numbers, columns left to right, rows top to bottom.
inline constexpr std::array<std::array<std::uint8_t, kKeyRows>, kKeyColumns> KeyColumnMatrix{{
    {126, 126, 126, 126, 126, 105},
    {126, 21, 42, 63, 84, 106},
    {0, 22, 43, 64, 85, 107},
    {1, 23, 44, 65, 86, 126},
    {2, 24, 45, 66, 87, 126},
    {3, 25, 46, 67, 88, 126},
    {4, 26, 47, 68, 89, 108},
    {126, 27, 48, 69, 90, 126},
    {5, 28, 49, 70, 91, 126},
    {6, 29, 50, 71, 92, 109},
    {7, 30, 51, 72, 93, 126},
    {8, 31, 52, 73, 94, 110},
    {9, 32, 53, 74, 126, 126},
    {10, 33, 54, 126, 126, 111},
    {11, 34, 55, 75, 95, 126},
    {12, 126, 126, 126, 126, 112},
    {13, 35, 56, 126, 126, 113},
    {14, 36, 57, 126, 96, 114},
    {15, 37, 58, 126, 126, 115},
    {126, 38, 59, 76, 97, 116},
    {126, 39, 60, 77, 98, 126},
    {126, 40, 61, 78, 99, 117},
    {126, 41, 126, 119, 118, 126},
}};

// An inward spiral over the 104 keys, padded so a walk over all 126 entries visits each once.
inline constexpr std::array<std::uint8_t, kKeyCount> SpiralOrder{
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 21, 42, 63, 84,
    105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 41, 40, 39, 38, 37,
    36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 43, 64, 85, 86, 87,
    88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 78, 61, 60, 59, 58, 57, 56, 55,
    54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 65, 66, 67, 68, 69, 70, 71, 72, 73,
    74, 75, 76, 77, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126,
    126, 126, 126, 126, 126, 126,
};

// Rows walked in alternating directions.
inline constexpr std::array<std::uint8_t, 106> SnakeOrder{
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 41, 40, 39, 38,
    37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 119, 78, 77,
    76, 75, 126, 74, 73, 72, 71, 70, 69, 68, 67, 66, 65, 64, 63, 84, 126, 85, 86, 87,
    88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 118, 117, 116, 115, 114, 113, 112, 111,
    110, 109, 108, 107, 106, 105,
};

// [ring][i]: 12 rings of keys from the centre outward.
inline constexpr std::array<std::array<std::uint8_t, 12>, 12> RingMatrix{{
    {51, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126},
    {30, 50, 71, 72, 52, 31, 126, 126, 126, 126, 126, 126},
    {8, 29, 49, 70, 91, 92, 93, 73, 53, 32, 126, 126},
    {7, 28, 48, 69, 90, 109, 94, 74, 54, 33, 9, 126},
    {6, 27, 47, 68, 89, 110, 95, 75, 55, 34, 10, 11},
    {5, 26, 46, 67, 88, 108, 111, 112, 56, 35, 12, 126},
    {4, 25, 45, 66, 87, 113, 96, 57, 36, 13, 126, 126},
    {3, 24, 44, 65, 86, 114, 115, 58, 37, 15, 14, 126},
    {2, 23, 43, 64, 85, 107, 97, 76, 59, 38, 126, 126},
    {1, 22, 42, 63, 84, 106, 116, 98, 77, 60, 39, 126},
    {0, 21, 105, 117, 99, 78, 61, 40, 126, 126, 126, 126},
    {126, 126, 126, 126, 118, 119, 41, 126, 126, 126, 126, 126},
}};

// Positions into SpiralOrder in the order the twinkle lights them.
inline constexpr std::array<std::uint8_t, kLitKeys> TwinklePermutation{
    88, 24, 101, 57, 49, 20, 5, 14, 16, 69, 35, 34, 83, 94, 6, 61, 10, 23, 39, 3,
    102, 17, 65, 22, 36, 51, 78, 18, 38, 53, 2, 62, 64, 90, 96, 74, 91, 80, 86, 89,
    43, 28, 58, 59, 12, 66, 97, 9, 48, 95, 77, 70, 72, 56, 44, 99, 68, 98, 71, 27,
    81, 1, 0, 87, 92, 40, 25, 26, 7, 30, 50, 84, 15, 60, 54, 21, 45, 67, 19, 103,
    33, 41, 55, 52, 13, 47, 42, 93, 46, 75, 37, 73, 32, 79, 8, 29, 31, 4, 85, 76,
    100, 82, 11, 63,
};

// [column][row] of KeyColumnMatrix: a key's first phase on FlashCurve.
inline constexpr std::array<std::array<std::uint8_t, kKeyRows>, kKeyColumns> PhaseSeedTable{{
    {72, 52, 32, 12, 182, 162},
    {72, 52, 32, 12, 182, 162},
    {120, 100, 80, 60, 40, 20},
    {92, 82, 72, 62, 52, 42},
    {160, 140, 120, 100, 80, 60},
    {80, 70, 60, 50, 20, 10},
    {90, 30, 0, 160, 130, 100},
    {50, 30, 10, 180, 160, 140},
    {32, 22, 12, 2, 182, 172},
    {120, 100, 80, 60, 40, 20},
    {20, 5, 185, 170, 155, 140},
    {60, 35, 15, 180, 155, 130},
    {120, 110, 100, 90, 80, 70},
    {192, 162, 132, 102, 72, 32},
    {80, 70, 60, 50, 20, 10},
    {100, 95, 90, 85, 80, 75},
    {90, 80, 70, 60, 50, 40},
    {140, 110, 80, 50, 20, 180},
    {70, 55, 40, 25, 10, 190},
    {120, 100, 80, 60, 40, 20},
    {92, 82, 72, 62, 52, 42},
    {60, 50, 40, 30, 20, 10},
    {192, 162, 132, 102, 72, 32},
}};

// The showcase's scripted steps: up to six keys each, 255 (any value of 126 or more) skipped.
inline constexpr std::array<std::array<std::uint8_t, 6>, 20> ShowcaseSequence{{
    {0, 118, 255, 255, 255, 255},
    {1, 117, 255, 255, 255, 255},
    {2, 116, 255, 255, 255, 255},
    {3, 115, 21, 118, 255, 255},
    {4, 114, 22, 99, 255, 255},
    {5, 113, 23, 98, 255, 255},
    {6, 112, 24, 97, 42, 119},
    {7, 111, 25, 96, 43, 78},
    {8, 110, 26, 95, 44, 77},
    {9, 109, 27, 94, 45, 76},
    {33, 92, 28, 93, 46, 255},
    {54, 71, 29, 92, 47, 255},
    {74, 50, 30, 71, 48, 75},
    {94, 30, 31, 50, 49, 74},
    {93, 31, 52, 30, 50, 73},
    {92, 32, 72, 31, 51, 72},
    {71, 33, 71, 52, 52, 71},
    {50, 54, 50, 72, 53, 255},
    {30, 74, 255, 255, 255, 255},
    {31, 94, 255, 255, 255, 255},
}};

// Sixteen pairs of key numbers; unlike ShowcaseSequence, every entry here is below 126, so no pair
// has a gap.
inline constexpr std::array<std::array<std::uint8_t, 2>, 16> ShowcasePairs{{
    {30, 94},
    {31, 93},
    {32, 92},
    {33, 71},
    {54, 50},
    {74, 30},
    {94, 31},
    {93, 32},
    {92, 33},
    {71, 54},
    {50, 74},
    {51, 73},
    {52, 72},
    {53, 51},
    {73, 52},
    {72, 53},
}};

// Six columns of the mouse's light strip, three LEDs each.
inline constexpr std::array<std::array<std::uint8_t, 3>, 6> MouseLedGroups{{
    {0, 6, 12}, {1, 7, 13}, {2, 8, 14}, {3, 9, 15}, {4, 10, 16}, {5, 11, 17},
}};

// [row][column]: the pad's LEDs down the left edge, along the bottom and up the right edge.
inline constexpr std::array<std::array<std::int8_t, 7>, 5> PadLedMatrix{{
    {0, -1, -1, -1, -1, -1, 14},
    {1, -1, -1, -1, -1, -1, 13},
    {2, -1, -1, -1, -1, -1, 12},
    {3, -1, -1, -1, -1, -1, 11},
    {4, 5, 6, 7, 8, 9, 10},
}};

// Brightness levels; the settings use indexes 0-4.
inline constexpr std::array<std::uint8_t, 15> BrightnessTable{45, 97, 149, 201, 255, 120, 135, 150, 165, 180,
                                                              195, 210, 225, 240, 255};

namespace detail {
// Rising ramp for one colour channel: 32 steps from 1 that end exactly on 255, so the last entry
// of a rising segment reaches the full channel value.
inline constexpr std::array<std::uint8_t, 32> kWheelRise{
    1, 3, 5, 7, 10, 14, 18, 22, 26, 32, 38, 44, 50, 57, 65, 73,
    81, 89, 99, 109, 119, 129, 140, 152, 164, 176, 188, 200, 213, 227, 241, 255,
};
// Falling ramp from 248 down to exactly 0; paired with kWheelRise index for index, so a segment
// that starts where the previous one ended at 255 steps down and finishes fully off.
inline constexpr std::array<std::uint8_t, 32> kWheelFall{
    248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124, 114, 104, 94, 85, 77,
    69, 61, 53, 47, 41, 35, 29, 24, 20, 16, 12, 8, 6, 4, 2, 0,
};
// Rising half of both breathing curves: 48 steps from 22 to 255; each curve mirrors it to make the
// fall.
inline constexpr std::array<std::uint8_t, 48> kBreathRise{
    22, 24, 27, 30, 33, 36, 39, 42, 45, 49, 53, 57, 61, 65, 69, 73,
    77, 81, 85, 89, 94, 99, 104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255,
};

// Each loop pass fills the same index in all six segments: one channel held at 255, one at 0 and
// one ramped. For i = 0 it writes w[0] = {255,1,0}, w[32] = {248,255,0} and w[160] = {255,0,248};
// for i = 31 it writes w[31] = {255,255,0} and w[191] = {255,0,0}, so the wheel closes back on
// red.
constexpr std::array<Rgb, kWheelSize + 1> makeColorWheel() {
    std::array<Rgb, kWheelSize + 1> w{};
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t up = kWheelRise[i], down = kWheelFall[i];
        w[i] = {255, up, 0};          // red -> yellow
        w[32 + i] = {down, 255, 0};   // yellow -> green
        w[64 + i] = {0, 255, up};     // green -> cyan
        w[96 + i] = {0, down, 255};   // cyan -> blue
        w[128 + i] = {up, 0, 255};    // blue -> magenta
        w[160 + i] = {255, 0, down};  // magenta -> red
    }
    // Sentinel: index 192 copies index 0 ({255,1,0}), so a cursor that advances to kWheelSize
    // before wrapping still reads a valid red.
    w[kWheelSize] = w[0];
    return w;
}

// Rise then its mirror image: c[0] = c[95] = 22 and c[47] = c[48] = 255, so the peak is held for
// two consecutive entries and the curve never drops to zero.
constexpr std::array<std::uint8_t, 96> makeBreath96() {
    std::array<std::uint8_t, 96> c{};
    for (std::size_t i = 0; i < 48; ++i) {
        c[i] = kBreathRise[i];
        c[95 - i] = kBreathRise[i];
    }
    return c;
}

// Sixteen low values (0-20) pad both ends around the mirrored 48-step rise. The rise fills 16-63
// and its mirror fills 64-111, so c[0] = c[127] = 0, c[15] = c[112] = 20, c[16] = c[111] = 22 and
// c[63] = c[64] = 255. Unlike BreathCurve96, this curve reaches full darkness.
constexpr std::array<std::uint8_t, 128> makeBreath128() {
    constexpr std::array<std::uint8_t, 16> low{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20};
    std::array<std::uint8_t, 128> c{};
    for (std::size_t i = 0; i < 16; ++i) {
        c[i] = low[i];
        c[127 - i] = low[i];
    }
    for (std::size_t i = 0; i < 48; ++i) {
        c[16 + i] = kBreathRise[i];
        c[111 - i] = kBreathRise[i];
    }
    return c;
}

// An 80-entry pulse: a fast attack that reaches 255 at index 16, then a slow decay to 1 at index
// 79. Entries 80-191 stay zero, so any phase from 80 on reads as dark.
constexpr std::array<std::uint8_t, 192> makeFlashCurve() {
    constexpr std::array<std::uint8_t, 80> head{
        0, 4, 8, 14, 22, 33, 45, 61, 77, 94, 114, 134, 158, 182, 206, 234,
        255, 248, 241, 234, 227, 220, 213, 206, 200, 194, 188, 182, 176, 170, 164, 158,
        152, 146, 140, 134, 129, 124, 119, 114, 109, 104, 99, 94, 89, 85, 81, 77,
        73, 69, 65, 61, 57, 53, 49, 45, 42, 39, 36, 33, 30, 27, 24, 22,
        20, 18, 16, 14, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 1,
    };
    std::array<std::uint8_t, 192> c{};
    for (std::size_t i = 0; i < head.size(); ++i)
        c[i] = head[i];
    return c;
}

// Entries 9-255 of the palette: a 6 x 6 x 6 colour cube on levels that avoid the first nine
// colours, then 31 greys on levels the cube does not use.
constexpr std::array<Rgb, 256> makePalette256() {
    // The first nine entries are fixed named colours; every other entry starts as zero until the
    // two loops below fill it.
    std::array<Rgb, 256> p{{{255, 0, 0}, {255, 96, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255},
                            {0, 0, 255}, {128, 0, 255}, {255, 255, 255}, {0, 0, 0}}};
    // Levels step by 45 from 17. The 6 x 6 x 6 = 216 combinations fill indexes 9-224, with red
    // varying slowest and blue fastest; for example, index 10 is {17,17,62}.
    constexpr std::array<std::uint8_t, 6> levels{17, 62, 107, 152, 197, 242};
    std::size_t n = 9;
    for (std::uint8_t r : levels)
        for (std::uint8_t g : levels)
            for (std::uint8_t b : levels)
                p[n++] = {r, g, b};
    // Greys 4, 12, ... 244 (4 + 8k) fill indexes 225-255, so 9 + 216 + 31 = 256 fills the array
    // exactly; k = 30 gives {244,244,244} at index 255.
    for (int k = 0; k < 31; ++k) {
        const auto v = static_cast<std::uint8_t>(4 + 8 * k);
        p[n++] = {v, v, v};
    }
    return p;
}

// Only wheel entries 0-191 are copied, not the sentinel; entries 192-399 keep their zero
// initialisation, which is black.
constexpr std::array<Rgb, 400> makeMouseWave400() {
    std::array<Rgb, 400> w{};
    const auto wheel = makeColorWheel();
    for (std::size_t i = 0; i < kWheelSize; ++i)
        w[i] = wheel[i];
    return w;
}

// Keyboard modes all start from one shared row, then override speed 0: 2 ms for mode 0, 3 ms for
// modes 4, 7 and 12, and 9 ms for the rest. Mode 2 also ends on 63 instead of 65. The pad rows are
// linear instead: speed s waits 9 + 4s ms, so speed 0 waits 9 ms and speed 14 waits 65 ms.
template <std::size_t Modes>
constexpr std::array<std::array<std::uint8_t, 15>, Modes> makeFrameDelays(bool keyboard) {
    std::array<std::array<std::uint8_t, 15>, Modes> t{};
    for (std::size_t m = 0; m < Modes; ++m) {
        if (keyboard) {
            t[m] = {9, 13, 27, 37, 45, 29, 33, 37, 41, 45, 49, 53, 57, 61, 65};
            t[m][0] = m == 0 ? 2 : (m == 4 || m == 7 || m == 12) ? 3 : 9;
            if (m == 2) t[m][14] = 63;
        } else {
            for (std::size_t s = 0; s < 15; ++s)
                t[m][s] = static_cast<std::uint8_t>(9 + 4 * s);
        }
    }
    return t;
}
} // namespace detail

// 192 hues in six segments of 32; entry 192 repeats entry 0 so a cursor may reach 192.
inline constexpr std::array<Rgb, kWheelSize + 1> ColorWheel = detail::makeColorWheel();
inline constexpr std::array<std::uint8_t, 96> BreathCurve96 = detail::makeBreath96();
inline constexpr std::array<std::uint8_t, 128> BreathCurve128 = detail::makeBreath128();
// Indexed by a key's phase, which starts from PhaseSeedTable.
inline constexpr std::array<std::uint8_t, 192> FlashCurve = detail::makeFlashCurve();
// Entries 0-8 are the fixed colours, then the cube and greys described at makePalette256.
inline constexpr std::array<Rgb, 256> Palette256 = detail::makePalette256();
// The wheel followed by black: the dark gap of the mouse's wave.
inline constexpr std::array<Rgb, 400> MouseWave400 = detail::makeMouseWave400();
// Seven colours, ending with white.
inline constexpr std::array<Rgb, 7> MouseColors7{{
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};
// Eight colours, ending with white; entry 6 is {255,128,0}.
inline constexpr std::array<Rgb, 8> MouseColors8{{
    {255, 0, 0}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 128, 0}, {255, 255, 255},
}};

// [mode][speed] milliseconds between frames.
inline constexpr std::array<std::array<std::uint8_t, 15>, 17> KeyboardFrameDelay = detail::makeFrameDelays<17>(true);
// [mode][speed] milliseconds between frames for the pad's nine modes; every mode shares the linear
// row 9 + 4s.
inline constexpr std::array<std::array<std::uint8_t, 15>, 9> PadFrameDelay = detail::makeFrameDelays<9>(false);

} // namespace kavrel::lighting
