// Which panels of a lighting page each mode enables: 1 enabled, 0 disabled, -1 left as it was.
#pragma once

#include "kavrel/lighting/records.h"

#include <array>
#include <cstdint>

namespace kavrel::lighting {

// The direction-label key pair a keyboard mode shows (Keep: the labels stay as they were).
enum class Labels : std::uint8_t { Keep, LeftRight, UpDown, Ring, SpreadGather };

// One row per mode. fx, colour, multi, speed and same map to the page's _deng_fx_layout,
// _deng_color_layout, _deng_7colorselect_layout, _deng_speed_layout and _deng_same_mode panels.
struct PanelRow {
    std::int8_t fx = 0, colour = 0, multi = 0, speed = 0, same = 0;
    Labels labels = Labels::Keep;
    bool custom = false;        // the custom-colour panels replace the editor panels
    // -1 leaves visibility as it was; only rows made with panels::visible set these.
    std::int8_t fxVisible = -1, speedVisible = -1;
    friend bool operator==(const PanelRow&, const PanelRow&) = default;
};

// Mouse mode combo 0 shows or hides single controls instead of enabling panels.
struct MouseShowRow {
    // true shows and false hides the brightness, speed, colour, multicolour, direction and palette
    // control groups.
    bool brightness, speed, colour, multi, direction, palette;
    friend bool operator==(const MouseShowRow&, const MouseShowRow&) = default;
};

// Swatch numbers 9 and 10 are left out of this list.
inline constexpr std::array<int, 16> kMouseSwatches = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};

namespace panels {
// Rows default to the left/right labels, so a mode without its own labels resets a keyboard's
// labels to that pair.
constexpr PanelRow row(int fx, int colour, int multi, int speed, int same, Labels l = Labels::LeftRight) {
    PanelRow r;
    r.fx = static_cast<std::int8_t>(fx);
    r.colour = static_cast<std::int8_t>(colour);
    r.multi = static_cast<std::int8_t>(multi);
    r.speed = static_cast<std::int8_t>(speed);
    r.same = static_cast<std::int8_t>(same);
    r.labels = l;
    return r;
}
// Custom rows keep the labels, since their editor panels are hidden.
constexpr PanelRow custom(PanelRow r) {
    r.custom = true;
    r.labels = Labels::Keep;
    return r;
}
constexpr PanelRow visible(PanelRow r, int fx, int speed) {
    r.fxVisible = static_cast<std::int8_t>(fx);
    r.speedVisible = static_cast<std::int8_t>(speed);
    return r;
}

// The index is the RGB combo's mode. Mode 8 is the custom row, modes 10 and 13 switch the labels
// to up/down and ring, and mode 16 leaves the speed panel as it was.
inline constexpr std::array<PanelRow, 17> kRgbKeyboard = {
    row(1, 1, 1, 1, 1), row(0, 0, 0, 1, 1), row(0, 1, 1, 1, 1), row(0, 1, 0, 0, 1),
    row(0, 0, 0, 1, 0), row(0, 1, 1, 1, 0), row(0, 1, 1, 1, 0), row(1, 1, 1, 1, 0),
    custom(row(0, 1, 1, 0, 0)), row(0, 1, 1, 1, 0), row(1, 0, 0, 1, 0, Labels::UpDown), row(0, 1, 1, 1, 0),
    row(1, 1, 1, 1, 0), row(1, 0, 0, 1, 0, Labels::Ring), row(1, 1, 1, 1, 0), row(0, 1, 1, 1, 0),
    row(0, 1, 1, -1, 0),
};
// Colour and multicolour panels are always disabled on the single-colour keyboard.
inline constexpr std::array<PanelRow, 17> kMonoKeyboard = {
    row(1, 0, 0, 1, 0), row(0, 0, 0, 1, 0), row(0, 0, 0, 1, 0), row(0, 0, 0, 0, 0),
    row(0, 0, 0, 1, 0), row(1, 0, 0, 1, 0), custom(row(0, 0, 0, 0, 0)), row(1, 0, 0, 1, 0),
    row(0, 0, 0, 1, 0), row(0, 0, 0, 1, 0), row(1, 0, 0, 1, 0, Labels::UpDown), row(0, 0, 0, 1, 0, Labels::Keep),
    row(0, 0, 0, 1, 0, Labels::Keep), row(1, 0, 0, 1, 0, Labels::SpreadGather), row(1, 0, 0, 1, 0), row(0, 0, 0, 1, 0),
    row(0, 0, 0, 1, 0),
};
// Pad modes 0 to 9; mode 9 leaves the speed panel as it was.
inline constexpr std::array<PanelRow, 10> kPad = {
    row(1, 1, 1, 1, 1), row(0, 0, 0, 1, 1), row(0, 1, 1, 1, 1), row(0, 1, 0, 0, 1), row(1, 1, 1, 1, 0),
    row(1, 1, 1, 1, 0), row(1, 0, 0, 1, 0), row(0, 1, 1, 1, 0), row(0, 1, 1, 0, 0), row(0, 1, 1, -1, 0),
};
// Used for every mouse combo whose name ends in neither '0' nor '1'.
inline constexpr std::array<PanelRow, 7> kMouse2 = {
    row(1, 1, 1, 1, 1), row(0, 0, 0, 1, 1), row(0, 1, 1, 1, 1), row(0, 1, 0, 0, 1),
    row(1, 1, 1, 1, 0), row(1, 1, 1, 1, 0), row(0, 1, 1, 1, 0),
};
// Only modes 0 to 2 also set visibility: mode 0 shows the effect and speed panels, and modes 1 and
// 2 hide the effect panel while showing speed.
inline constexpr std::array<PanelRow, 7> kMouse1 = {
    visible(row(1, 1, 1, 1, 1), 1, 1), visible(row(0, 0, 0, 1, 1), 0, 1), visible(row(0, 1, 1, 1, 1), 0, 1),
    row(0, 1, 0, 0, 1),                row(1, 1, 1, 1, 0),                 row(1, 1, 0, 1, 0),
    row(0, 0, 0, 1, 0),
};
// Mode 7 hides every group, and the same row serves any mode outside the table.
inline constexpr std::array<MouseShowRow, 8> kMouse0 = {{
    {true, true, false, false, true, false},  {true, true, true, true, true, true},
    {true, true, false, false, false, false}, {true, true, false, false, true, false},
    {true, true, true, true, false, true},    {true, false, true, false, false, true},
    {true, true, true, true, false, true},    {false, false, false, false, false, false},
}};
} // namespace panels

// A mode outside a table leaves every panel as it was.
inline PanelRow keepAll() { return panels::row(-1, -1, -1, -1, -1, Labels::Keep); }

inline PanelRow keyboardPanelRow(KeyboardVariant v, int mode) {
    const auto& t = v == KeyboardVariant::Rgb ? panels::kRgbKeyboard : panels::kMonoKeyboard;
    // Any mode outside 0–16, negative or not, gets keepAll, so panels and labels stay unchanged.
    return mode >= 0 && mode < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(mode)] : keepAll();
}
inline PanelRow padPanelRow(int mode) {
    return mode >= 0 && mode < static_cast<int>(panels::kPad.size()) ? panels::kPad[static_cast<std::size_t>(mode)] : keepAll();
}
inline PanelRow mouseComboRow(int combo, int mode) {
    const auto& t = combo == 1 ? panels::kMouse1 : panels::kMouse2;
    return mode >= 0 && mode < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(mode)] : keepAll();
}
inline MouseShowRow mouseCombo0Row(int mode) {
    // Out-of-range modes fall back to the last row, hiding everything, instead of keeping the
    // controls as they are.
    return mode >= 0 && mode < static_cast<int>(panels::kMouse0.size()) ? panels::kMouse0[static_cast<std::size_t>(mode)]
                                                                         : panels::kMouse0.back();
}
// The modes whose initialisation a page refresh runs again.
inline bool refreshReinitialises(KeyboardVariant v, int mode) {
    // For these modes, refreshKeyboard calls selectKeyboardMode again with the record's mode.
    if (v == KeyboardVariant::Rgb) return mode == 4 || mode == 5 || mode == 11 || mode == 15 || mode == 16;
    return mode == 3 || mode == 4 || mode == 5 || mode == 8 || mode == 9 || mode == 11 || mode == 15 || mode == 16;
}

} // namespace kavrel::lighting
