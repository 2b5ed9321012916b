// One step of a macro and its one-line record text ("delayLow,delayHigh,kind,code,isDown,text").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::macros {

// Action classes (bits 0-6 of MacroAction::kind); bit 7 is press / negative direction.
namespace ActionClass {
inline constexpr std::uint8_t MouseButton = 1;     // code: button mask
inline constexpr std::uint8_t MoveHorizontal = 4;  // code: distance; bit 7 = left
inline constexpr std::uint8_t MoveVertical = 5;    // code: distance; bit 7 = up
inline constexpr std::uint8_t Modifier = 9;        // code: modifier mask
inline constexpr std::uint8_t Key = 10;            // code: HID keyboard usage
} // namespace ActionClass
inline constexpr std::uint8_t kPressBit = 0x80;

struct MacroAction {
    std::uint8_t delayLow = 0;
    std::uint8_t delayHigh = 0;
    std::uint8_t kind = 0;
    std::uint8_t code = 0;
    std::uint16_t isDown = 0;
    std::string text; // language key of the key or mouse event

    unsigned delay() const { return delayLow + 256u * delayHigh; }
    // Values above 65535 become 65535.
    void setDelay(unsigned ms);
    std::uint8_t actionClass() const { return kind & 0x7F; }
    bool pressed() const { return (kind & kPressBit) != 0; }
    // Classes below 9 are mouse actions, the rest keyboard actions.
    bool isMouse() const { return actionClass() < ActionClass::Modifier; }

    friend bool operator==(const MacroAction&, const MacroAction&) = default;
};

// "%d,%d,%d,%d,%d,%s".
std::string recordText(const MacroAction& action);

// Splits from the right: the text is everything after the last comma, the five fields before it
// are decimal numbers (blanks around them allowed). Nothing when a field is missing, surplus,
// not a number, or out of its field's range; such a record is skipped, never guessed at.
std::optional<MacroAction> parseRecord(std::string_view line);

} // namespace kavrel::macros
