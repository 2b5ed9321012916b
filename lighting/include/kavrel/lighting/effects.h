// The lighting effects: plain functions over a device's effect state and a copy of its settings,
// writing cells (keyboard, mouse preview) or frames (mouse pad, synchronised). No threads, no
// Qt, no allocation; the lighting threads call one per cycle.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kavrel/device/device_kind.h"
#include "kavrel/lighting/records.h"
#include "kavrel/lighting/tables.h"

namespace kavrel::lighting {

// Settings bytes 1-8 as an effect reads them (from a record or from SyncLighting).
struct EffectSettings {
    std::uint8_t mode = 0, brightness = 0, speed = 0, direction = 0, colorful = 0, red = 0, green = 0, blue = 0;

    // bytes: a settings record from byte 0 (recordIndex first).
    static EffectSettings fromRecord(const std::uint8_t* bytes);
    // bytes: the eight SyncLighting bytes.
    static EffectSettings fromSync(const std::uint8_t* bytes);
    // BrightnessTable at the brightness index (the last entry for an index past the table).
    std::uint8_t level() const;
    Rgb single() const { return {red, green, blue}; }
};

// ---- primitives ----
// Steps c within n values: up when d != 0 (wrapping to 0), else down (wrapping to n - 1).
constexpr std::uint8_t stepWithin(std::uint8_t c, unsigned n, std::uint8_t d) {
    c = static_cast<std::uint8_t>(d ? c + 1 : c - 1);
    if (c >= n) c = static_cast<std::uint8_t>(d ? 0 : n - 1);
    return c;
}
// Keyboard scaling: (c x v) >> 8.
constexpr Rgb scaleKeyboard(Rgb q, unsigned v) {
    return {static_cast<std::uint8_t>((q.r * v) >> 8), static_cast<std::uint8_t>((q.g * v) >> 8),
            static_cast<std::uint8_t>((q.b * v) >> 8)};
}
// Mouse, pad and synchronised scaling: (c x (v + 1)) >> 8.
constexpr Rgb scalePlus(Rgb q, unsigned v) { return scaleKeyboard(q, v + 1); }
// The wheel at any 8-bit index: 192 and above count from 0 again.
constexpr Rgb wheel(unsigned h) { return ColorWheel[h >= kWheelSize ? h - kWheelSize : h]; }
// The preview packing: red + 256 x blue + 65536 x green.
constexpr std::uint32_t previewWord(Rgb q) { return q.r + 256u * q.b + 65536u * q.g; }
// Fades a keyboard glow value; mode 5 keeps 9-16 lit.
std::uint8_t fadeGlow(std::uint8_t g, bool mode5);

// ---- keyboard ----
struct KeyCell {
    std::uint8_t red = 0, green = 0, blue = 0, level = 0;
    friend bool operator==(const KeyCell&, const KeyCell&) = default;
};
using KeyCells = std::array<KeyCell, kKeyCount>;

inline constexpr std::size_t kPlanes = 4; // left-up, left-down, right-up, right-down

struct KeyboardState {
    std::uint8_t phase = 0, cursor = 0, stage = 0, hueCursor = 0;
    std::array<std::uint8_t, kKeyCount> hue{}, glow{}, flashPhase{};
    std::array<std::array<std::uint8_t, kKeyColumns>, kPlanes> fronts{};
    std::uint8_t twinklePos = 0;
    std::uint8_t monoTwinklePos = 0; // the single-colour twinkle's own position
    std::uint8_t effectStep = 0;
};

// What one keyboard frame of an effect reads besides the settings.
struct KeyboardInputs {
    KeyboardVariant variant = KeyboardVariant::Rgb;
    EffectSettings settings;
    // The custom colour slot in use (378 bytes).
    std::span<const std::uint8_t, CustomColorTable::kSlotSize> customSlot;
};

void seedRipple(KeyboardState& st, std::uint8_t key);
void propagateFronts(KeyboardState& st);
void markFronts(KeyboardState& st, bool colorful);

// The mode selection: reset, then the mode's initialisation.
void resetKeyboardEffect(KeyboardState& st, KeyboardVariant variant, std::uint8_t mode);
// One frame of the mode's effect; false for a mode without effect (the cells stay).
bool keyboardEffect(const KeyboardInputs& in, KeyboardState& st, KeyCells& cells);
// Milliseconds slept before the mode's effect (the thread's extra sleep and the effect's own).
int keyboardEffectSleep(KeyboardVariant variant, std::uint8_t mode);

inline constexpr std::size_t kRgbFrameSize = 378;
inline constexpr std::size_t kMonoFrameSize = 126;
using KeyboardFrame = std::array<std::uint8_t, kRgbFrameSize>;
// Builds the variant's frame from the cells; returns its size (378 or 126).
std::size_t buildKeyboardFrame(KeyboardVariant variant, const KeyCells& cells, KeyboardFrame& frame);
// The preview colour word of a key's cell.
std::uint32_t keyPreviewWord(KeyboardVariant variant, const KeyCell& cell);

// ---- mouse ----
using MouseCells = std::array<KeyCell, kMouseLeds>;
inline constexpr std::size_t kMouseStripLeds = 17;

struct MouseState {
    std::uint8_t strip = 0, zone = 0, cometColor = 0, breathColor = 0, effectStep = 0;
    std::array<std::uint8_t, kMouseStripLeds> comet{};
    std::uint16_t wave = 0;
};

void resetMouseEffect(MouseState& st);
std::uint8_t fadeComet(std::uint8_t g);
// One frame; dpiColor is the indicator colour of the level in use. False for a mode above 7.
bool mouseEffect(const EffectSettings& s, Rgb dpiColor, MouseState& st, MouseCells& cells);
// Milliseconds of the mouse thread's cycle: 2 x speed + 8, then 10 x speed, then the mode's.
int mouseCycleSleep(std::uint8_t speed);
int mouseEffectSleep(std::uint8_t mode);

// ---- mouse pad ----
struct PadState {
    std::uint8_t padPhase = 0;
    std::array<std::uint8_t, kPadLeds> padHue{}, padGlow{}, ring{};
    int bar = 0;
    bool barFalling = false;
    std::int16_t slide = 0x3F00;
    bool slideForward = true;
    int slideCount = 0;
    std::uint8_t flashColor = 0;
    bool flashOn = false;
    std::int64_t flashStart = 0;
    std::uint8_t effectStep = 0;
};

struct PadOutput {
    std::array<Rgb, kPadLeds> color{}; // preview colour of each LED
    std::array<std::uint8_t, kPadLeds> alpha{};
    std::array<std::uint8_t, 60> frame{};
    std::size_t frameSize = 0; // 45 or 60; 0 sends nothing
    int pauseMs = 0;           // slept after the effect instead of a frame
};

// What a pad frame reads besides its settings: the keyboard's hue cursor (the ripple colours
// from it), the mouse event flag (consumed here) and the millisecond tick.
struct PadInputs {
    EffectSettings settings;
    std::uint8_t* hueCursor = nullptr;
    bool mouseEvent = false;
    std::int64_t nowMs = 0;
};

void resetPadEffect(PadState& st, std::uint8_t mode);
std::uint8_t fadePadGlow(std::uint8_t g);
// One frame; false for a mode above 8 (nothing to send).
bool padEffect(const PadInputs& in, PadState& st, PadOutput& out);
// The extra sleep before the mode's effect.
int padEffectSleep(std::uint8_t mode, std::uint8_t speed);

// ---- synchronised ----
struct SyncOutput {
    KeyCells keyPreview{};                              // colour and alpha per key
    std::array<KeyCell, kMouseLeds> mousePreview{};
    std::array<KeyCell, kPadLeds> padPreview{};
    KeyboardFrame keyboardFrame{};
    std::array<std::uint8_t, 60> mouseFrame{};
    std::array<std::uint8_t, 45> padFrame{};
    int sleepAfterMs = 0; // after the sends (modes 1 and 2)
};

// One frame of SyncLighting's mode, stepping the shared cursor; false for a mode above 3.
bool syncEffect(const EffectSettings& s, std::uint8_t& cursor, SyncOutput& out);
// The sleep of a device that is not synchronised, in place of its send.
int syncSkipSleep(DeviceKind device, std::uint8_t mode);

} // namespace kavrel::lighting
