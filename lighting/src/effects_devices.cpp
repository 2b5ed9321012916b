// Mouse, mouse-pad and synchronised effects.
#include "kavrel/lighting/effects.h"

namespace kavrel::lighting {
namespace {

// The colour and the level are stored separately; the level is truncated to 8 bits.
void setCell(KeyCell& cell, Rgb q, unsigned level) { cell = {q.r, q.g, q.b, static_cast<std::uint8_t>(level)}; }
// Scales level b by v/256. For example, b=200 and v=128 give 100.
unsigned curve(unsigned b, std::uint8_t v) { return (b * v) >> 8; }

// Three consecutive bytes per LED, so the frame must hold at least 3*(led+1) bytes.
void putRgb(std::uint8_t* frame, std::size_t led, Rgb q) {
    frame[3 * led] = q.r;
    frame[3 * led + 1] = q.g;
    frame[3 * led + 2] = q.b;
}

// ---- mouse ----

void secondZone(const EffectSettings& s, MouseState& st, MouseCells& cells) {
    // The zone keeps its own phase on the 192-step wheel. Cell 17 shows the hue 15 wheel steps
    // ahead of that phase.
    st.zone = stepWithin(st.zone, 192, s.direction);
    setCell(cells[17], ColorWheel[(st.zone + 15) % 192], s.level());
}

// ---- pad ----

void padShow(PadOutput& out, std::size_t led, Rgb preview, unsigned alpha, Rgb frame) {
    out.color[led] = preview;
    out.alpha[led] = static_cast<std::uint8_t>(alpha);
    putRgb(out.frame.data(), led, frame);
}
// Blanks the LED in all three outputs at once, so a dark LED leaves no stale preview colour
// behind.
void padDark(PadOutput& out, std::size_t led) { padShow(out, led, {}, 0, {}); }

// Each PadLedMatrix row gives, per column, an LED index; a negative entry means that row has no
// LED in column c.
template <class Fn>
void forEachPadColumnLed(std::size_t c, Fn fn) {
    for (const auto& row : PadLedMatrix)
        if (row[c] >= 0) fn(static_cast<std::size_t>(row[c]));
}

// The turn is tested on the value before the step, so the bar overshoots by one at each end.
// Rising from 14 it reaches 15 and then turns; falling from 0 it reaches -1 and then turns. The
// bar therefore bounces between -1 and 15.
void barStep(PadState& st) {
    const int old = st.bar;
    if (st.barFalling) {
        --st.bar;
        if (old == 0) st.barFalling = false;
    } else {
        ++st.bar;
        if (old == 14) st.barFalling = true;
    }
}

// A 16-bit register slides a block of set bits across the 7 columns. Forward starts at 0x3F00 and
// shifts right, reading bits 7..1; its first frame, 0x1F80, lights column 0 only. Reverse starts
// at 252, reads bits 15..9, then doubles. slideCount climbs to 15 forward and falls to 0 in
// reverse. On each turn-around frame the function returns false and asks for a 1000 pause.
bool slide(const EffectSettings& s, PadState& st, PadOutput& out) {
    bool lit[7] = {};
    if (st.slideForward) {
        ++st.slideCount;
        st.slide = static_cast<std::int16_t>(st.slide >> 1);
        if (st.slideCount == 15) {
            st.slideForward = false;
            st.slide = 252;
            out.pauseMs = 1000;
            return false;
        }
        for (int c = 0; c < 7; ++c) lit[c] = (st.slide >> (7 - c)) & 1;
    } else {
        if (st.slideCount == 0) {
            st.slideForward = true;
            st.slide = 0x3F00;
            out.pauseMs = 1000;
            return false;
        }
        for (int c = 0; c < 7; ++c) lit[c] = (st.slide >> (15 - c)) & 1;
        st.slide = static_cast<std::int16_t>(static_cast<std::uint16_t>(st.slide) * 2u);
        --st.slideCount;
    }
    // The hue advances every frame. Only lit columns consume a colour, each 20 wheel steps after
    // the previous lit one.
    st.padPhase = stepWithin(st.padPhase, 192, 0);
    unsigned index = st.padPhase;
    const unsigned b = s.level();
    for (std::size_t c = 0; c < 7; ++c) {
        if (!lit[c]) {
            forEachPadColumnLed(c, [&](std::size_t led) { padDark(out, led); });
            continue;
        }
        const Rgb q = s.colorful ? ColorWheel[index] : s.single();
        index = (index + 20) % 192;
        forEachPadColumnLed(c, [&](std::size_t led) { padShow(out, led, q, b, scalePlus(q, b)); });
    }
    return true;
}

} // namespace

// Only the strip, zone and comet trail are cleared. The wave position and the comet, breath and
// step counters keep their values across a reset.
void resetMouseEffect(MouseState& st) {
    st.strip = 0;
    st.zone = 0;
    st.comet.fill(0);
}

// A gentler decay than fadeGlow, ending in steps of one. For example, 254 becomes 239 and 10
// becomes 9.
std::uint8_t fadeComet(std::uint8_t g) {
    if (g >= 128) return static_cast<std::uint8_t>(g - 15);
    if (g >= 64) return static_cast<std::uint8_t>(g - 10);
    if (g >= 32) return static_cast<std::uint8_t>(g - 7);
    if (g >= 17) return static_cast<std::uint8_t>(g - 3);
    if (g >= 1) return static_cast<std::uint8_t>(g - 1);
    return 0;
}

// Cells 0..kMouseStripLeds-1 form the strip, cell 17 the zone and cell 18 the DPI indicator. An
// unknown mode returns false before any cell is written.
bool mouseEffect(const EffectSettings& s, Rgb dpiColor, MouseState& st, MouseCells& cells) {
    const unsigned b = s.level();
    bool zone = true;
    switch (s.mode) {
    case 0:
        st.strip = stepWithin(st.strip, 192, s.direction);
        // The rainbow is spread 15 wheel steps per LED along the strip.
        for (std::size_t i = 0; i < kMouseStripLeds; ++i) setCell(cells[i], ColorWheel[(st.strip + 15 * i) % 192], b);
        break;
    case 1: {
        // The comet head moves one LED per frame. It is stepped with the inverse of s.direction.
        st.strip = stepWithin(st.strip, kMouseStripLeds, s.direction ? 0 : 1);
        // The head is set to 254 and faded in the loop below during the same frame, so it is shown
        // at 239.
        st.comet[st.strip] = 254;
        // The comet colour advances each time the head wraps to LED 0, cycling through the 8
        // entries of MouseColors8.
        if (st.strip == 0 && ++st.cometColor > 7) st.cometColor = 0;
        const Rgb q = s.colorful ? MouseColors8[st.cometColor] : s.single();
        for (std::size_t i = 0; i < kMouseStripLeds; ++i) {
            st.comet[i] = fadeComet(st.comet[i]);
            setCell(cells[i], q, curve(b, st.comet[i]));
        }
        break;
    }
    case 2:
        st.strip = stepWithin(st.strip, 192, s.direction);
        for (std::size_t i = 0; i < kMouseStripLeds; ++i) setCell(cells[i], ColorWheel[st.strip], b);
        break;
    case 3:
        if (s.direction) {
            // The wave position moves 7 entries per frame through the 400-entry table. Going
            // forward it wraps by subtracting 400.
            st.wave = static_cast<std::uint16_t>(st.wave + 7);
            if (st.wave >= 400) st.wave = static_cast<std::uint16_t>(st.wave - 400);
        } else {
            st.wave = st.wave < 7 ? 399 : static_cast<std::uint16_t>(st.wave - 7);
        }
        // Neighbouring LEDs sample the wave table 21 entries apart.
        for (std::size_t i = 0; i < kMouseStripLeds; ++i) setCell(cells[i], MouseWave400[(st.wave + 21 * i) % 400], b);
        break;
    case 4: {
        // This is a 128-step breath. At each wrap to 0, effectStep cycles through 0..2 and
        // breathColor through the 7 entries of MouseColors7.
        st.strip = stepWithin(st.strip, 128, s.direction);
        if (st.strip == 0) {
            if (++st.effectStep > 2) st.effectStep = 0;
            if (++st.breathColor > 6) st.breathColor = 0;
        }
        const Rgb q = s.colorful ? MouseColors7[st.breathColor] : s.single();
        // Every LED listed in MouseLedGroups gets the same colour and breath level. zone is
        // cleared so the rotating zone colour is not drawn.
        for (const auto& group : MouseLedGroups)
            for (std::uint8_t led : group) setCell(cells[led], q, curve(b, BreathCurve128[st.strip]));
        zone = false;
        break;
    }
    case 5:
        // Cell 18 is written here, but it is overwritten by the DPI colour below.
        for (std::size_t i = 0; i <= 18; ++i) setCell(cells[i], s.single(), b);
        zone = false;
        break;
    case 6:
    case 7:
        // Modes 6 and 7 write black with level b to cells 0..17.
        for (std::size_t i = 0; i <= 17; ++i) setCell(cells[i], {}, b);
        zone = false;
        break;
    default:
        return false;
    }
    if (zone) secondZone(s, st, cells);
    // Every accepted mode ends by showing the DPI colour in cell 18 at level b.
    setCell(cells[18], dpiColor, b);
    return true;
}

// This equals 12*speed+8. For example, speed 3 gives 44.
int mouseCycleSleep(std::uint8_t speed) { return 2 * speed + 8 + 10 * speed; }

// A per-mode pause value; modes without one return 0.
int mouseEffectSleep(std::uint8_t mode) {
    switch (mode) {
    case 1: return 40;
    case 3: return 20;
    case 4: return 5;
    default: return 0;
    }
}

// Mode 5 seeds one ring marker at LED 0, because the ring effect only rotates existing markers and
// would stay dark otherwise.
void resetPadEffect(PadState& st, std::uint8_t mode) {
    st.padPhase = 0;
    st.padHue.fill(0);
    st.padGlow.fill(0);
    st.ring.fill(0);
    if (mode == 5) st.ring[0] = 1;
}

// Matches fadeGlow's non-mode-5 steps from 17 up. Below 17 it decrements by one instead of
// dropping to 0, so the tail fades out smoothly.
std::uint8_t fadePadGlow(std::uint8_t g) {
    if (g >= 128) return static_cast<std::uint8_t>(g - 30);
    if (g >= 64) return static_cast<std::uint8_t>(g - 20);
    if (g >= 32) return static_cast<std::uint8_t>(g - 10);
    if (g >= 17) return static_cast<std::uint8_t>(g - 5);
    if (g >= 1) return static_cast<std::uint8_t>(g - 1);
    return 0;
}

// Every call clears the frame, sets frameSize to 45 and pauseMs to 0. Modes 2, 3 and 8 raise
// frameSize to 60. A frameSize of 0 marks a call with no frame to send, as in an unknown mode,
// which also returns false.
bool padEffect(const PadInputs& in, PadState& st, PadOutput& out) {
    const EffectSettings& s = in.settings;
    const unsigned b = s.level();
    out.frame.fill(0);
    out.frameSize = 45;
    out.pauseMs = 0;
    switch (s.mode) {
    case 0:
        if (s.colorful) {
            st.padPhase = stepWithin(st.padPhase, 192, s.direction);
            for (std::size_t i = 0; i < kPadLeds; ++i) {
                const Rgb q = ColorWheel[(st.padPhase + 7 * i) % 192];
                // In colourful mode the wave is spread 7 wheel steps per LED.
                padShow(out, i, q, b, scalePlus(q, b));
            }
        } else {
            // In single-colour mode the 96-step breath curve is offset by 10 per LED. Both the
            // preview alpha and the frame colour carry the curve.
            st.padPhase = stepWithin(st.padPhase, 96, s.direction);
            for (std::size_t i = 0; i < kPadLeds; ++i) {
                const std::uint8_t v = BreathCurve96[(st.padPhase + 10 * i) % 96];
                padShow(out, i, s.single(), curve(b, v), scalePlus(scalePlus(s.single(), b), v));
            }
        }
        return true;
    case 1: {
        st.padPhase = stepWithin(st.padPhase, 192, s.direction);
        const Rgb q = ColorWheel[st.padPhase];
        for (std::size_t i = 0; i < kPadLeds; ++i) padShow(out, i, q, b, scalePlus(q, b));
        return true;
    }
    case 2:
        for (std::size_t i = 0; i < kPadLeds; ++i) padShow(out, i, s.single(), b, scalePlus(s.single(), b));
        out.frameSize = 60;
        return true;
    case 3: {
        st.padPhase = stepWithin(st.padPhase, 128, s.direction);
        // effectStep counts completed breaths modulo 3.
        if (st.padPhase == 0 && ++st.effectStep > 2) st.effectStep = 0;
        const Rgb q = s.colorful ? ColorWheel[(st.padPhase + 50) % 192] : s.single();
        const std::uint8_t v = BreathCurve128[st.padPhase];
        for (std::size_t i = 0; i < kPadLeds; ++i) padShow(out, i, q, curve(b, v), scalePlus(scalePlus(q, v), b));
        out.frameSize = 60;
        return true;
    }
    case 4:
        barStep(st);
        for (std::size_t i = 0; i < kPadLeds; ++i) {
            const int led = static_cast<int>(i);
            // Forward lights the LEDs below the bar; a nonzero direction lights those above it.
            // With the bar at -1, forward shows nothing.
            const bool lit = s.direction ? st.bar < led : led < st.bar;
            if (!lit) {
                padDark(out, i);
                continue;
            }
            const Rgb q = s.colorful ? ColorWheel[(7 * i) % 192] : s.single();
            padShow(out, i, q, b, scalePlus(q, b));
        }
        return true;
    case 5: {
        st.padPhase = stepWithin(st.padPhase, 192, s.direction);
        for (std::size_t i = 0; i < kPadLeds; ++i) {
            // Each LED holding a ring marker is re-lit to 255. In colourful mode it also takes the
            // next hue from the shared cursor, 11 steps on and wrapping at 256. A null hueCursor
            // leaves the LED's previous hue.
            if (!st.ring[i]) continue;
            st.padGlow[i] = 255;
            if (s.colorful && in.hueCursor) {
                *in.hueCursor = static_cast<std::uint8_t>(*in.hueCursor + 11);
                st.padHue[i] = *in.hueCursor;
            }
        }
        auto& r = st.ring;
        // Rotates the markers one slot per frame: toward index 0 when direction is nonzero, toward
        // the end otherwise.
        if (s.direction) {
            const std::uint8_t first = r[0];
            for (std::size_t i = 0; i + 1 < kPadLeds; ++i) r[i] = r[i + 1];
            r[kPadLeds - 1] = first;
        } else {
            const std::uint8_t last = r[kPadLeds - 1];
            for (std::size_t i = kPadLeds - 1; i > 0; --i) r[i] = r[i - 1];
            r[0] = last;
        }
        for (std::size_t i = 0; i < kPadLeds; ++i) {
            // Markers just set to 255 are faded to 225 before they are shown, and the LEDs they
            // left keep fading into a trail.
            st.padGlow[i] = fadePadGlow(st.padGlow[i]);
            const Rgb q = s.colorful ? wheel(st.padHue[i]) : s.single();
            padShow(out, i, q, curve(b, st.padGlow[i]), scalePlus(scalePlus(q, st.padGlow[i]), b));
        }
        return true;
    }
    case 6:
        st.padPhase = stepWithin(st.padPhase, 192, s.direction);
        for (std::size_t c = 0; c < 7; ++c) {
            // Each column takes one wheel hue, 7 steps after the previous column.
            const Rgb q = ColorWheel[(st.padPhase + 7 * c) % 192];
            forEachPadColumnLed(c, [&](std::size_t led) { padShow(out, led, q, b, scalePlus(q, b)); });
        }
        return true;
    case 7:
        // On a turn-around frame nothing is sent, but the 1000 pause set by slide still applies.
        if (!slide(s, st, out)) out.frameSize = 0;
        return true;
    case 8:
        // Each mouse event restarts the flash and moves its hue 14 steps, wrapping to 0 past 191.
        // For example, 182 becomes 196 and then 0.
        if (in.mouseEvent) {
            st.flashOn = true;
            st.flashStart = in.nowMs;
            st.flashColor = static_cast<std::uint8_t>(st.flashColor + 14);
            if (st.flashColor > 191) st.flashColor = 0;
        }
        if (st.flashOn) {
            // The flash is drawn while at most 99 has elapsed. The frame that detects expiry is
            // still drawn lit, and the pad goes dark from the next call.
            if (in.nowMs - st.flashStart > 99) st.flashOn = false;
            const Rgb q = s.colorful ? ColorWheel[st.flashColor] : s.single();
            for (std::size_t i = 0; i < kPadLeds; ++i) padShow(out, i, q, b, scalePlus(q, b));
        } else {
            for (std::size_t i = 0; i < kPadLeds; ++i) padDark(out, i);
        }
        out.frameSize = 60;
        return true;
    default:
        out.frameSize = 0;
        return false;
    }
}

// Bar and slide speed scale with the speed byte. For example, mode 4 at speed 2 gives 120.
int padEffectSleep(std::uint8_t mode, std::uint8_t speed) {
    switch (mode) {
    case 4: return 10 * speed + 100;
    case 5: return 50;
    case 7: return 5 * speed + 50;
    default: return 0;
    }
}

// Drives the keyboard, mouse and pad from one shared cursor. Modes above 3 return false with the
// outputs untouched. Otherwise every frame is zeroed and sleepAfterMs defaults to 0.
bool syncEffect(const EffectSettings& s, std::uint8_t& cursor, SyncOutput& out) {
    if (s.mode > 3) return false;
    const unsigned b = s.level();
    out.keyboardFrame.fill(0);
    out.mouseFrame.fill(0);
    out.padFrame.fill(0);
    out.sleepAfterMs = 0;
    if (s.mode == 0) {
        const bool colourful = s.colorful != 0;
        // The cursor cycles over 192 steps for the wheel and 96 for the breath. The index
        // arithmetic below is taken modulo, so switching modes cannot overrun a table.
        cursor = stepWithin(cursor, colourful ? 192 : 96, s.direction);
        for (std::size_t c = 0; c < kKeyColumns; ++c) {
            Rgb q, q2;
            unsigned alpha = b;
            if (colourful) {
                q = ColorWheel[(cursor + 7 * c) % 192];
                q2 = scalePlus(q, b);
            } else {
                q = s.single();
                // The frame colour uses the breath value at column c, while the preview alpha uses
                // column c+1, so the preview runs one column ahead of the frame.
                q2 = scalePlus(scalePlus(q, b), BreathCurve96[(cursor + 10 * c) % 96]);
                alpha = curve(b, BreathCurve96[(cursor + 10 * (c + 1)) % 96]);
            }
            for (std::size_t r = 0; r < kKeyRows; ++r) {
                const std::uint8_t k = KeyColumnMatrix[c][r];
                if (k >= kNoKey) continue;
                setCell(out.keyPreview[k], q, alpha);
                if (RgbLedIndex[k] != kNoKey) putRgb(out.keyboardFrame.data(), RgbLedIndex[k], q2);
            }
            // Keyboard column c also drives mouse LED group c and pad LED c where they exist, so
            // the wave continues across the devices.
            if (c < MouseLedGroups.size())
                for (std::uint8_t led : MouseLedGroups[c]) {
                    setCell(out.mousePreview[led], q, alpha);
                    putRgb(out.mouseFrame.data(), led, q2);
                }
            if (c < kPadLeds) {
                setCell(out.padPreview[c], q, alpha);
                putRgb(out.padFrame.data(), c, q2);
            }
        }
        return true;
    }
    Rgb q, q2;
    unsigned alpha = b;
    if (s.mode == 1) {
        cursor = stepWithin(cursor, 192, s.direction);
        q = ColorWheel[cursor];
        q2 = scalePlus(q, b);
        // Only modes 1 and 2 request a sleep after the frame.
        out.sleepAfterMs = 6;
    } else if (s.mode == 2) {
        q = s.single();
        q2 = scalePlus(q, b);
        out.sleepAfterMs = 5;
    } else {
        cursor = stepWithin(cursor, 128, s.direction);
        q = s.colorful ? ColorWheel[cursor] : s.single();
        alpha = curve(b, BreathCurve128[cursor]);
        q2 = scalePlus(scalePlus(q, BreathCurve128[cursor]), b);
    }
    for (auto& cell : out.keyPreview) setCell(cell, q, alpha);
    for (auto& cell : out.mousePreview) setCell(cell, q, alpha);
    for (auto& cell : out.padPreview) setCell(cell, q, alpha);
    for (std::size_t led = 0; led < kKeyCount; ++led) putRgb(out.keyboardFrame.data(), led, q2);
    // Every LED shares q2, so the mouse frame is copied from the start of the keyboard frame. This
    // assumes the mouse frame is no larger than the keyboard frame.
    for (std::size_t i = 0; i < out.mouseFrame.size(); ++i) out.mouseFrame[i] = out.keyboardFrame[i];
    for (std::size_t led = 0; led < kPadLeds; ++led) putRgb(out.padFrame.data(), led, q2);
    return true;
}

// Device kinds not listed in the switch fall through to 0.
int syncSkipSleep(DeviceKind device, std::uint8_t mode) {
    switch (device) {
    case DeviceKind::Keyboard: return mode == 1 ? 9 : mode == 3 ? 8 : 6;
    case DeviceKind::Mouse:
    case DeviceKind::Pad: return 1;
    }
    return 0;
}

} // namespace kavrel::lighting
