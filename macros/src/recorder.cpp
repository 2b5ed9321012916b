/*
 * Turns keyboard and mouse hook messages into macro actions during recording. Recorder keeps the
 * time of the last event, the last pressed key and the last mouse message, and uses them to drop
 * repeats. takeDelay measures the gap since the last event. append stores that gap on the row
 * before, so each row's delay is the wait after it. start resets the time base and repeat state
 * and must come before the first event.
 */
#include "kavrel/macros/recorder.h"

#include "kavrel/os/diag.h"

#include <array>

namespace kavrel::macros {

namespace {

constexpr std::array<MouseEventRow, kMouseEventRows> kMouseEvents = {{
    {0x201, 0x10, 0x01, 0x81, "mouse_key_left"},
    {0x202, 0x10, 0x01, 0x01, "mouse_key_left"},
    {0x204, 0x10, 0x02, 0x81, "mouse_key_right"},
    {0x205, 0x10, 0x02, 0x01, "mouse_key_right"},
    {0x207, 0x10, 0x04, 0x81, "mouse_key_middle"},
    {0x208, 0x10, 0x04, 0x01, "mouse_key_middle"},
    {0x20B, 0x10, 0x10, 0x81, "mouse_key_forward"},
    {0x20C, 0x10, 0x10, 0x01, "mouse_key_forward"},
    {0x20B, 0x10, 0x08, 0x81, "mouse_key_back"},
    {0x20C, 0x10, 0x08, 0x01, "mouse_key_back"},
    {4, 0x15, 0, 0x84, "mouse_move_to_left_text"},
    {4, 0x15, 0, 0x04, "mouse_move_to_right_text"},
    {5, 0x15, 0, 0x85, "mouse_move_to_up_text"},
    {5, 0x15, 0, 0x05, "mouse_move_to_down_text"},
    {0x20A, 0x12, 0, 0, "mouse_cursor_text"},
}};

constexpr unsigned kKeyDown = 0x100, kSysKeyDown = 0x104;
constexpr std::uint32_t kVkReturn = 0x0D;

} // namespace

// Hands out the whole table. mouseEvent itself matches against only its first six rows.
std::span<const MouseEventRow, kMouseEventRows> mouseEventTable() { return kMouseEvents; }

void Recorder::start(std::uint64_t nowMs) {
    previous_ = nowMs;
    lastPressed_ = 0;
    lastMouse_ = 0;
}

std::optional<MacroAction> Recorder::keyEvent(unsigned message, std::uint32_t vk, std::uint32_t flags) {
    bool press = message == kKeyDown || message == kSysKeyDown;
    // Return with flags of 1 or 129 is recorded as kVkNumEnter, so the two Enter keys record as
    // different keys.
    if (vk == kVkReturn && (flags == 1 || flags == 129)) vk = keys::kVkNumEnter;
    if (press) {
        // A second press of the same key with no release between is dropped as an auto-repeat.
        if (vk == lastPressed_) return std::nullopt; // auto-repeat
        lastPressed_ = vk;
    } else if (vk == lastPressed_) {
        lastPressed_ = 0;
    }
    // Only the first kKeyboardKeyRows rows can match.
    auto table = keys::virtualKeyTable().first(keys::kKeyboardKeyRows);
    const keys::VirtualKeyRow* row = nullptr;
    for (const auto& r : table)
        if (r.vk == vk) {
            row = &r;
            break;
        }
    if (!row) return std::nullopt; // media and system keys are not recordable
    MacroAction a;
    std::uint8_t usage = std::uint8_t(row->param2 & 0xFF);
    // A non-zero low byte of param2 is recorded as a key with that code; a zero one is recorded as
    // a modifier with code param1.
    if (usage != 0) {
        a.code = usage;
        a.kind = ActionClass::Key;
    } else {
        a.code = row->param1;
        a.kind = ActionClass::Modifier;
    }
    if (press) a.kind |= kPressBit;
    a.isDown = press ? 1 : 0;
    a.text = std::string(row->nameKey);
    return a;
}

std::optional<MacroAction> Recorder::mouseEvent(unsigned message, bool clicksWanted) {
    const MouseEventRow* row = nullptr;
    // Only the first six rows are searched, and the last matching row wins.
    for (std::size_t i = 0; i < 6; ++i)
        if (kMouseEvents[i].message == message) row = &kMouseEvents[i];
    // The same message twice in a row is dropped, for example a second press with no release
    // between. When clicks are not wanted, lastMouse_ is left unchanged.
    if (!row || !clicksWanted || message == lastMouse_) return std::nullopt;
    lastMouse_ = message;
    MacroAction a;
    a.kind = row->kind;
    a.code = row->code;
    a.isDown = (row->kind & kPressBit) ? 1 : 0;
    a.text = std::string(row->nameKey);
    return a;
}

// The timestamp advances even when the fixed delay is used. The gap is capped at 65535 ms: a 70000
// ms gap is recorded as 65535.
unsigned Recorder::takeDelay(std::uint64_t nowMs, bool fixedDelay) {
    std::uint64_t d = nowMs - previous_;
    previous_ = nowMs;
    if (d >= 0xFFFF) d = 0xFFFF;
    return fixedDelay ? kFixedDelayMs : unsigned(d);
}

// The new row gets delay 0 until the next append. Example: with rows [A], appending B with 120
// sets A's delay to 120 and B's to 0.
void Recorder::append(std::vector<MacroAction>& rows, MacroAction action, unsigned delayOfPrevious) {
    action.setDelay(0);
    if (!rows.empty()) rows.back().setDelay(delayOfPrevious);
    rows.push_back(std::move(action));
}

} // namespace kavrel::macros
