// Turns captured key and button events into macro actions: the recordable keys and buttons, the
// repeat suppression, and the delay of each action (the time until the next recorded event).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kavrel/keys/key_tables.h"
#include "kavrel/macros/macro_action.h"

namespace kavrel::macros {

// One row of the mouse event table: index = the mouse message (or 4 / 5 for movements).
struct MouseEventRow {
    std::uint16_t message;
    std::uint8_t type;
    std::uint8_t code;
    std::uint8_t kind;
    std::string_view nameKey;
};
inline constexpr std::size_t kMouseEventRows = 15;
// Rows 0-13 are the action editor's mouse combo; recording uses rows 0-5.
std::span<const MouseEventRow, kMouseEventRows> mouseEventTable();

inline constexpr unsigned kFixedDelayMs = 50;

class Recorder {
public:
    // Recording starts now: the first event's own wait is not stored.
    void start(std::uint64_t nowMs);

    // A key event (wParam of the hook message, the virtual-key code and flags of its record).
    // Nothing for keys that are not recordable, auto-repeats and other dropped events.
    std::optional<MacroAction> keyEvent(unsigned message, std::uint32_t vk, std::uint32_t flags);
    // A mouse message; nothing unless it is a left, right or middle press or release, clicks are
    // wanted, and it differs from the last recorded mouse message.
    std::optional<MacroAction> mouseEvent(unsigned message, bool clicksWanted);

    // The delay rule: the time since the previous recorded event (at most 65535), or 50 with the
    // fixed-delay option; the row before a new row gets it, the new row gets 0.
    unsigned takeDelay(std::uint64_t nowMs, bool fixedDelay);
    // Appends an action with the delay rule applied to the list.
    static void append(std::vector<MacroAction>& rows, MacroAction action, unsigned delayOfPrevious);

private:
    std::uint64_t previous_ = 0;
    std::uint32_t lastPressed_ = 0;
    unsigned lastMouse_ = 0;
};

} // namespace kavrel::macros
