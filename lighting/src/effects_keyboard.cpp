// Keyboard effects of both variants and the keyboard frame.
#include "kavrel/lighting/effects.h"

#include <algorithm>

namespace kavrel::lighting {
namespace {

// These index the four planes of st.fronts. Each plane holds one row bitmask per column, and each
// plane spreads toward one side and one row direction.
constexpr std::uint8_t kLeftUp = 0, kLeftDown = 1, kRightUp = 2, kRightDown = 3;

// setKey replaces the whole cell. setLevel changes only the level and keeps the colour, as the
// mono paths need.
void setKey(KeyCells& cells, std::size_t k, Rgb q, unsigned level) {
    cells[k] = {q.r, q.g, q.b, static_cast<std::uint8_t>(level)};
}
void setLevel(KeyCells& cells, std::size_t k, unsigned level) { cells[k].level = static_cast<std::uint8_t>(level); }

unsigned curve(unsigned b, std::uint8_t v) { return (b * v) >> 8; }

// A KeyColumnMatrix entry at or above kNoKey marks an empty slot. The callback receives the key
// and its row.
template <class Fn>
void forEachColumnKey(std::size_t c, Fn fn) {
    for (std::size_t r = 0; r < kKeyRows; ++r)
        if (KeyColumnMatrix[c][r] < kNoKey) fn(KeyColumnMatrix[c][r], r);
}
template <class Fn>
void forEachMatrixKey(Fn fn) {
    for (std::size_t c = 0; c < kKeyColumns; ++c)
        for (std::size_t r = 0; r < kKeyRows; ++r)
            if (KeyColumnMatrix[c][r] < kNoKey) fn(KeyColumnMatrix[c][r], c, r);
}
// The callback receives the key and its position along SpiralOrder, which the spiral effects use
// as a phase offset.
template <class Fn>
void forEachSpiralKey(Fn fn) {
    for (std::size_t i = 0; i < SpiralOrder.size(); ++i)
        if (SpiralOrder[i] < kNoKey) fn(SpiralOrder[i], i);
}

// The union of all four planes tells which rows of column c lie under any front.
std::uint8_t columnOr(const KeyboardState& st, std::size_t c) {
    std::uint8_t x = 0;
    for (const auto& plane : st.fronts) x |= plane[c];
    return x;
}
// The same bits go into all four planes, so the ripple spreads from that point in every diagonal
// direction.
void setColumnBits(KeyboardState& st, std::size_t c, std::uint8_t bits) {
    for (auto& plane : st.fronts) plane[c] |= bits;
}

Rgb keyColour(const KeyboardInputs& in, const KeyboardState& st, std::size_t k) {
    return in.settings.colorful ? wheel(st.hue[k]) : in.settings.single();
}

// Fades every spiral key and shows it at its glow.
void fadeSpiral(const KeyboardInputs& in, KeyboardState& st, KeyCells& cells, bool mono) {
    const unsigned b = in.settings.level();
    const bool mode5 = in.settings.mode == 5;
    forEachSpiralKey([&](std::uint8_t k, std::size_t) {
        // Keys absent from SpiralOrder keep their glow unchanged here.
        st.glow[k] = fadeGlow(st.glow[k], mode5);
        if (mono)
            setLevel(cells, k, curve(b, st.glow[k]));
        else
            setKey(cells, k, keyColour(in, st, k), curve(b, st.glow[k]));
    });
}

// Walks every key index rather than the spiral, so no key is skipped.
void fadeAll(const KeyboardInputs& in, KeyboardState& st, KeyCells& cells, bool mono) {
    const unsigned b = in.settings.level();
    const bool mode5 = in.settings.mode == 5;
    for (std::size_t k = 0; k < kKeyCount; ++k) {
        st.glow[k] = fadeGlow(st.glow[k], mode5);
        if (mono)
            setLevel(cells, k, curve(b, st.glow[k]));
        else
            setKey(cells, k, keyColour(in, st, k), curve(b, st.glow[k]));
    }
}

// A staged show driven by st.stage and st.phase. Stage 0 lights 20 ShowcaseSequence entries, one
// per call. Stage 1 lights 31 pairs cycling through 16 ShowcasePairs entries, then waits until key
// 72 has faded. Stage 2 seeds a ripple at key 52. Stage 3 spreads the ripple until key 105 glows.
// The last stage waits for key 105 to fade, then restarts. It only sets glow and hue, so a fade
// pass must follow each call.
void showcase(const KeyboardInputs& in, KeyboardState& st, bool mono) {
    const bool hues = !mono && in.settings.colorful;
    auto light = [&](std::uint8_t k) {
        if (k >= kNoKey) return;
        st.glow[k] = 255;
        if (hues) {
            st.hueCursor = static_cast<std::uint8_t>(st.hueCursor + 11);
            st.hue[k] = st.hueCursor;
        }
    };
    switch (st.stage) {
    case 0:
        // The phase falls back to index 0 if ShowcaseSequence holds fewer entries than the phase.
        for (std::uint8_t k : ShowcaseSequence[st.phase < ShowcaseSequence.size() ? st.phase : 0]) light(k);
        if (++st.phase > 19) {
            st.phase = 0;
            st.stage = 1;
        }
        break;
    case 1:
        if (st.phase < 31) {
            for (std::uint8_t k : ShowcasePairs[st.phase % 16]) light(k);
            ++st.phase;
        }
        // Moves on only after all 31 pairs are done and key 72's glow is fully gone.
        if (st.phase >= 31 && st.glow[72] == 0) {
            st.stage = 2;
            st.phase = 0;
        }
        break;
    case 2:
        seedRipple(st, 52);
        st.stage = 3;
        break;
    case 3:
        markFronts(st, hues);
        propagateFronts(st);
        if (st.glow[105] != 0) st.stage = 4;
        break;
    default:
        if (st.glow[105] == 0) {
            st.stage = 0;
            st.phase = 0;
        }
        break;
    }
}

// Lights one SnakeOrder key per call at glow 254. Forward runs the cursor 0..105, and at 106 it
// returns to 0 with an idle call. Reverse steps down; from 0 the cursor goes to 106, and the next
// call resets it to 105 without lighting anything.
void snake(const KeyboardInputs& in, KeyboardState& st, bool mono) {
    auto light = [&](std::uint8_t k) {
        if (k >= kNoKey) return;
        st.glow[k] = 254;
        if (!mono) {
            st.hueCursor = static_cast<std::uint8_t>(st.hueCursor + 13);
            st.hue[k] = st.hueCursor;
        }
    };
    if (in.settings.direction) {
        if (st.cursor > 105) {
            st.cursor = 0;
            return;
        }
        light(SnakeOrder[st.cursor]);
        ++st.cursor;
    } else {
        if (st.cursor > 105) {
            st.cursor = 105;
            return;
        }
        light(SnakeOrder[st.cursor]);
        st.cursor = st.cursor == 0 ? 106 : static_cast<std::uint8_t>(st.cursor - 1);
    }
}

// Each call lights three keys at full glow, with hues 10 steps apart. Positions run 0..103 through
// TwinklePermutation into SpiralOrder. The position is passed by reference so the RGB and mono
// variants keep separate cursors.
void twinkle(KeyboardState& st, std::uint8_t& position) {
    for (int i = 0; i < 3; ++i) {
        if (++position > 103) position = 0;
        const std::uint8_t k = SpiralOrder[TwinklePermutation[position]];
        st.hueCursor = static_cast<std::uint8_t>(st.hueCursor + 10);
        st.hue[k] = st.hueCursor;
        st.glow[k] = 255;
    }
}

// Each column starts at 192-8c, and each row subtracts 35. A result that wraps to 192 or above
// loses a further 63. Successive rows of column 0 get 157, 122, 87, 52, 17 and then 175.
void diagonalPhases(KeyboardState& st, bool hues) {
    for (std::size_t c = 0; c < kKeyColumns; ++c) {
        auto a = static_cast<std::uint8_t>(192 - 8 * c);
        for (std::size_t r = 0; r < kKeyRows; ++r) {
            a = static_cast<std::uint8_t>(a - 35);
            if (a >= 192) a = static_cast<std::uint8_t>(a - 63);
            const std::uint8_t k = KeyColumnMatrix[c][r];
            if (k >= kNoKey) continue;
            st.flashPhase[k] = a;
            if (hues) st.hue[k] = static_cast<std::uint8_t>(7 * c);
        }
    }
}

// Covers modes 0..16. Any other mode returns false with the cells untouched.
bool rgbEffect(const KeyboardInputs& in, KeyboardState& st, KeyCells& cells) {
    const EffectSettings& s = in.settings;
    const unsigned b = s.level();
    switch (s.mode) {
    case 0:
        if (s.colorful) {
            st.phase = stepWithin(st.phase, 192, s.direction);
            for (std::size_t c = 0; c < kKeyColumns; ++c)
                forEachColumnKey(c, [&](std::uint8_t k, std::size_t) { setKey(cells, k, ColorWheel[(st.phase + 7 * c) % 192], b); });
        } else {
            st.phase = stepWithin(st.phase, 96, s.direction);
            for (std::size_t c = 0; c < kKeyColumns; ++c) {
                // The breath is offset by 10 per column, counted from c+1.
                const unsigned level = curve(b, BreathCurve96[(st.phase + 10 * (c + 1)) % 96]);
                forEachColumnKey(c, [&](std::uint8_t k, std::size_t) { setKey(cells, k, s.single(), level); });
            }
        }
        return true;
    case 1:
        st.phase = stepWithin(st.phase, 192, s.direction);
        for (std::size_t k = 0; k < kKeyCount; ++k) setKey(cells, k, ColorWheel[st.phase], b);
        return true;
    case 2: {
        st.phase = stepWithin(st.phase, 128, s.direction);
        if (st.phase == 0 && ++st.effectStep > 2) st.effectStep = 0;
        const Rgb q = s.colorful ? ColorWheel[(st.phase + 50) % 192] : s.single();
        for (std::size_t k = 0; k < kKeyCount; ++k) setKey(cells, k, q, curve(b, BreathCurve128[st.phase]));
        return true;
    }
    case 3:
        for (std::size_t k = 0; k < kKeyCount; ++k) setKey(cells, k, s.single(), b);
        return true;
    case 4:
        for (std::size_t k = 0; k < kKeyCount; ++k) {
            // Each key's hue advances one wheel step per frame and wraps past 191. The spread
            // between keys comes from the mode 4 seeding in resetKeyboardEffect.
            if (++st.hue[k] > 191) st.hue[k] = 0;
            setKey(cells, k, ColorWheel[st.hue[k]], b);
        }
        return true;
    case 5: {
        // When column 9's fronts shrink to exactly the row-0 bit or the row-6 bit, that bit is
        // re-seeded in all planes so the ripple starts again. The order is: mark the keys under
        // the fronts at 255, spread the fronts, then fade. Marked keys are therefore shown at 215.
        const std::uint8_t x = columnOr(st, 9);
        if (x == 1) setColumnBits(st, 9, 0x01);
        if (x == 64) setColumnBits(st, 9, 0x40);
        markFronts(st, s.colorful);
        propagateFronts(st);
        fadeSpiral(in, st, cells, false);
        return true;
    }
    case 6:
        showcase(in, st, false);
        fadeSpiral(in, st, cells, false);
        return true;
    case 7:
        if (s.colorful) {
            st.phase = stepWithin(st.phase, 192, s.direction);
            forEachSpiralKey([&](std::uint8_t k, std::size_t i) { setKey(cells, k, ColorWheel[(st.phase + 5 * i) % 192], b); });
        } else {
            st.phase = stepWithin(st.phase, 96, s.direction);
            forEachSpiralKey([&](std::uint8_t k, std::size_t i) {
                setKey(cells, k, s.single(), curve(b, BreathCurve96[(st.phase + 5 * i) % 96]));
            });
        }
        return true;
    case 8:
        // Custom colours come from customSlot at 3 bytes per LED, indexed by RgbLedIndex. Keys
        // without an LED keep their old cell.
        for (std::size_t k = 0; k < kKeyCount; ++k) {
            const std::size_t led = RgbLedIndex[k];
            if (led == kNoKey) continue;
            setKey(cells, k, {in.customSlot[3 * led], in.customSlot[3 * led + 1], in.customSlot[3 * led + 2]}, b);
        }
        return true;
    case 9:
        twinkle(st, st.twinklePos);
        fadeAll(in, st, cells, false);
        return true;
    case 10:
        // Uses st.cursor, not st.phase. Rows sit 24 wheel steps apart.
        st.cursor = stepWithin(st.cursor, 192, s.direction);
        forEachMatrixKey([&](std::uint8_t k, std::size_t, std::size_t r) { setKey(cells, k, ColorWheel[(st.cursor + 24 * r) % 192], b); });
        return true;
    case 11:
        forEachSpiralKey([&](std::uint8_t k, std::size_t) {
            // glow serves as a per-key phase 0..191 into FlashCurve. On each wrap the key takes a
            // new hue 5 steps on, read from the 256-entry Palette256.
            if (++st.glow[k] > 191) {
                st.glow[k] = 0;
                st.hueCursor = static_cast<std::uint8_t>(st.hueCursor + 5);
                st.hue[k] = st.hueCursor;
            }
            const Rgb q = s.colorful ? Palette256[st.hue[k]] : s.single();
            setKey(cells, k, q, curve(b, FlashCurve[st.glow[k]]));
        });
        return true;
    case 12:
        snake(in, st, false);
        fadeSpiral(in, st, cells, false);
        return true;
    case 13:
        if (s.direction) {
            // Forward adds 4 and reverse subtracts 2. A reverse step below 0 wraps above 191 and
            // is pinned to 192; the modulo below still gives a valid index. For example, 0 becomes
            // 254 and then 192.
            st.phase = static_cast<std::uint8_t>(st.phase + 4);
            if (st.phase > 191) st.phase = 0;
        } else {
            st.phase = static_cast<std::uint8_t>(st.phase - 2);
            if (st.phase > 191) st.phase = 192;
        }
        // Ring i is drawn 21*(i+1) wheel steps from the phase.
        for (std::size_t i = 0; i < RingMatrix.size(); ++i)
            for (std::uint8_t k : RingMatrix[i])
                if (k < kNoKey) setKey(cells, k, ColorWheel[(st.phase + 21 * (i + 1)) % 192], b);
        return true;
    case 14:
        if (s.colorful) {
            st.cursor = stepWithin(st.cursor, 192, s.direction);
            for (std::size_t c = 0; c < kKeyColumns; ++c)
                forEachColumnKey(c, [&](std::uint8_t k, std::size_t) { setKey(cells, k, ColorWheel[(st.cursor + 2 * c) % 192], b); });
        } else {
            st.phase = stepWithin(st.phase, 96, s.direction);
            for (std::size_t c = 0; c < kKeyColumns; ++c) {
                // The colour is pre-scaled by brightness and by the flash value of column c. The
                // level uses column c+1, so the two scalings are one column apart.
                const std::uint8_t f = FlashCurve[(st.phase + 5 * c) % 96];
                const std::uint8_t f2 = FlashCurve[(st.phase + 5 * (c + 1)) % 96];
                const Rgb q = scaleKeyboard(scaleKeyboard(s.single(), b), f);
                forEachColumnKey(c, [&](std::uint8_t k, std::size_t) { setKey(cells, k, q, curve(b, f2)); });
            }
        }
        return true;
    case 15:
        // Columns 1 and 22 are re-seeded whenever their fronts shrink to the row-0 bit alone.
        if (columnOr(st, 1) == 1) setColumnBits(st, 1, 0x01);
        if (columnOr(st, 22) == 1) setColumnBits(st, 22, 0x40);
        markFronts(st, s.colorful);
        propagateFronts(st);
        fadeSpiral(in, st, cells, false);
        return true;
    case 16:
        forEachSpiralKey([&](std::uint8_t k, std::size_t) {
            // Each key carries its own flash phase and takes a new hue 10 steps on each time that
            // phase wraps. The staggered starts come from diagonalPhases at reset.
            if (++st.flashPhase[k] > 191) {
                st.flashPhase[k] = 0;
                st.hueCursor = static_cast<std::uint8_t>(st.hueCursor + 10);
                st.hue[k] = st.hueCursor;
            }
            setKey(cells, k, keyColour(in, st, k), curve(b, FlashCurve[st.flashPhase[k]]));
        });
        return true;
    default:
        return false;
    }
}

// Covers modes 0..10 and writes only levels, leaving the cell colours as they were. Other modes
// return false.
bool monoEffect(const KeyboardInputs& in, KeyboardState& st, KeyCells& cells) {
    const EffectSettings& s = in.settings;
    const unsigned b = s.level();
    switch (s.mode) {
    case 0:
        st.phase = stepWithin(st.phase, 96, s.direction);
        for (std::size_t c = 0; c < kKeyColumns; ++c) {
            const unsigned level = curve(b, BreathCurve96[(st.phase + 7 * c) % 96]);
            forEachColumnKey(c, [&](std::uint8_t k, std::size_t) { setLevel(cells, k, level); });
        }
        return true;
    case 1:
        // The breath always runs forward; direction is ignored in this mode.
        if (++st.phase >= 128) st.phase = 0;
        for (std::size_t k = 0; k < kKeyCount; ++k) setLevel(cells, k, curve(b, BreathCurve128[st.phase]));
        return true;
    case 2:
        for (std::size_t k = 0; k < kKeyCount; ++k) setLevel(cells, k, b);
        return true;
    case 3: {
        for (std::size_t c = 0; c < kKeyColumns; ++c) {
            // Every matrix key is set to 254 if a front covers it and to 0 otherwise, so the front
            // leaves no trail. The keys under it are shown at 224 after the fade.
            const std::uint8_t bits = columnOr(st, c);
            forEachColumnKey(c, [&](std::uint8_t k, std::size_t r) { st.glow[k] = (bits >> r) & 1 ? 254 : 0; });
        }
        propagateFronts(st);
        const std::uint8_t x = columnOr(st, 9);
        // Re-seeds column 9 when its fronts shrink to exactly 0x01 or 0x60, adding rows 0..1 or
        // 5..6 respectively.
        if (x == 1) setColumnBits(st, 9, 0x03);
        if (x == 96) setColumnBits(st, 9, 0x60);
        fadeSpiral(in, st, cells, true);
        return true;
    }
    case 4:
        showcase(in, st, true);
        fadeSpiral(in, st, cells, true);
        return true;
    case 5:
        st.phase = stepWithin(st.phase, 96, s.direction);
        forEachSpiralKey([&](std::uint8_t k, std::size_t i) { setLevel(cells, k, curve(b, BreathCurve96[(st.phase + 5 * i) % 96])); });
        return true;
    case 6:
        for (std::size_t k = 0; k < kKeyCount; ++k) {
            // Custom levels use one customSlot byte per mono LED, indexed by MonoLedIndex.
            const std::size_t led = MonoLedIndex[k];
            if (led != kNoKey) setLevel(cells, k, curve(b, in.customSlot[led]));
        }
        return true;
    case 7:
        twinkle(st, st.monoTwinklePos);
        fadeAll(in, st, cells, true);
        return true;
    case 8:
    // Modes 8 and 9 draw the same way. Only their seeds from resetKeyboardEffect differ:
    // PhaseSeedTable or diagonalPhases.
    case 9:
        forEachSpiralKey([&](std::uint8_t k, std::size_t) {
            if (++st.flashPhase[k] > 191) st.flashPhase[k] = 0;
            setLevel(cells, k, curve(b, FlashCurve[st.flashPhase[k]]));
        });
        return true;
    case 10:
        snake(in, st, true);
        fadeSpiral(in, st, cells, true);
        return true;
    default:
        return false;
    }
}

} // namespace

// Stops at the first matrix slot holding the key. A key not in the matrix seeds nothing.
void seedRipple(KeyboardState& st, std::uint8_t key) {
    for (std::size_t c = 0; c < kKeyColumns; ++c)
        for (std::size_t r = 0; r < kKeyRows; ++r)
            if (KeyColumnMatrix[c][r] == key) {
                setColumnBits(st, c, static_cast<std::uint8_t>(1u << r));
                return;
            }
}

// In each plane a bit at column c and row r spreads to the neighbouring column with the same row,
// and stays in column c one row further. For the left-up plane that is (c-1, r) and (c, r-1). The
// edge column only shifts. Bits shifted past row 0 or bit 7 are lost, so fronts die at the board
// edges.
void propagateFronts(KeyboardState& st) {
    auto& lu = st.fronts[kLeftUp];
    lu[0] >>= 1;
    for (std::size_t c = 1; c < kKeyColumns; ++c) {
        lu[c - 1] |= lu[c];
        lu[c] >>= 1;
    }
    auto& ld = st.fronts[kLeftDown];
    ld[0] = static_cast<std::uint8_t>(ld[0] << 1);
    for (std::size_t c = 1; c < kKeyColumns; ++c) {
        ld[c - 1] |= ld[c];
        ld[c] = static_cast<std::uint8_t>(ld[c] << 1);
    }
    auto& ru = st.fronts[kRightUp];
    ru[kKeyColumns - 1] >>= 1;
    for (std::size_t c = kKeyColumns - 1; c-- > 0;) {
        ru[c + 1] |= ru[c];
        ru[c] >>= 1;
    }
    auto& rd = st.fronts[kRightDown];
    rd[kKeyColumns - 1] = static_cast<std::uint8_t>(rd[kKeyColumns - 1] << 1);
    for (std::size_t c = kKeyColumns - 1; c-- > 0;) {
        rd[c + 1] |= rd[c];
        rd[c] = static_cast<std::uint8_t>(rd[c] << 1);
    }
}

// Every key under any front gets full glow. In colourful mode each such key also takes a hue 11
// steps past the previous one, in column-major order.
void markFronts(KeyboardState& st, bool colorful) {
    for (std::size_t c = 0; c < kKeyColumns; ++c) {
        const std::uint8_t bits = columnOr(st, c);
        if (!bits) continue;
        for (std::size_t r = 0; r < kKeyRows; ++r) {
            const std::uint8_t k = KeyColumnMatrix[c][r];
            if (k >= kNoKey || !((bits >> r) & 1)) continue;
            st.glow[k] = 255;
            if (colorful) {
                st.hueCursor = static_cast<std::uint8_t>(st.hueCursor + 11);
                st.hue[k] = st.hueCursor;
            }
        }
    }
}

// Clears the phase, stage, glow, hue and fronts, then seeds the mode-specific start state. The
// cursor, hueCursor, flashPhase and twinkle positions keep their values.
void resetKeyboardEffect(KeyboardState& st, KeyboardVariant variant, std::uint8_t mode) {
    st.phase = 0;
    st.stage = 0;
    st.glow.fill(0);
    st.hue.fill(0);
    for (auto& plane : st.fronts) plane.fill(0);
    if (variant == KeyboardVariant::Rgb) {
        switch (mode) {
        case 4: {
            std::uint8_t sum = 0;
            for (std::size_t k = 0; k < kKeyCount; ++k) {
                // Adds 33, or 97 while the running sum lies in 160..222, wrapping at 256. The hues
                // run 33, 66, 99, 132, 165, 6, 39 and so on.
                sum = static_cast<std::uint8_t>(sum + (sum >= 160 && sum <= 222 ? 97 : 33));
                st.hue[k] = sum;
            }
            break;
        }
        case 5: setColumnBits(st, 9, 0x40); break;
        case 11:
            // Mode 11 uses glow as a per-key flash phase, so it seeds it from PhaseSeedTable, with
            // hues 7 steps per column.
            forEachMatrixKey([&](std::uint8_t k, std::size_t c, std::size_t r) {
                st.glow[k] = PhaseSeedTable[c][r];
                st.hue[k] = static_cast<std::uint8_t>(7 * c);
            });
            break;
        case 15: setColumnBits(st, 1, 0x01); break;
        case 16: diagonalPhases(st, true); break;
        default: break;
        }
    } else {
        switch (mode) {
        case 3: setColumnBits(st, 9, 0x40); break;
        case 8:
            forEachMatrixKey([&](std::uint8_t k, std::size_t c, std::size_t r) { st.flashPhase[k] = PhaseSeedTable[c][r]; });
            break;
        case 9: diagonalPhases(st, false); break;
        default: break;
        }
    }
}

bool keyboardEffect(const KeyboardInputs& in, KeyboardState& st, KeyCells& cells) {
    return in.variant == KeyboardVariant::Rgb ? rgbEffect(in, st, cells) : monoEffect(in, st, cells);
}

// The per-mode pause value for each variant. Modes not listed return 0.
int keyboardEffectSleep(KeyboardVariant variant, std::uint8_t mode) {
    if (variant == KeyboardVariant::Rgb) {
        switch (mode) {
        case 1: return 20;
        case 4: return 12;
        case 5: return 40;
        case 6: return 15;
        case 7: return 1;
        case 13: return 10; // the ring rainbow's own pause
        case 15: return 50; // the corner ripples' own pause
        default: return 0;
        }
    }
    switch (mode) {
    case 3: return 40 + 40; // the thread's extra sleep, then the ripple front's own
    case 4: return 15;
    case 5: return 1;
    case 7: return 100;
    default: return 0;
    }
}

// The mono variant returns one fixed word for every key and ignores the cell.
std::uint32_t keyPreviewWord(KeyboardVariant variant, const KeyCell& cell) {
    return variant == KeyboardVariant::Rgb ? previewWord({cell.red, cell.green, cell.blue}) : 0xF6FF00u;
}

// The RGB frame holds 3 bytes per LED, each channel scaled by level/256; red 200 at level 128
// gives 100. The mono frame holds one level byte per LED. The returned size is a fixed constant
// per variant.
std::size_t buildKeyboardFrame(KeyboardVariant variant, const KeyCells& cells, KeyboardFrame& frame) {
    frame.fill(0);
    if (variant == KeyboardVariant::Rgb) {
        for (std::size_t k = 0; k < kKeyCount; ++k) {
            const std::size_t led = RgbLedIndex[k];
            if (led == kNoKey) continue;
            const KeyCell& c = cells[k];
            frame[3 * led] = static_cast<std::uint8_t>((c.red * c.level) >> 8);
            frame[3 * led + 1] = static_cast<std::uint8_t>((c.green * c.level) >> 8);
            frame[3 * led + 2] = static_cast<std::uint8_t>((c.blue * c.level) >> 8);
        }
        return kRgbFrameSize;
    }
    for (std::size_t k = 0; k < kKeyCount; ++k) {
        const std::size_t led = MonoLedIndex[k];
        if (led != kNoKey) frame[led] = cells[k].level;
    }
    return kMonoFrameSize;
}

} // namespace kavrel::lighting
