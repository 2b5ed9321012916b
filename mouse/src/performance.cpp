/*
 * Maps sensor ids to their ranges, turns slider and edit-box values into pointer-speed and
 * wheel-line counts, and moves settings between the mouse's memory and the cached on-board
 * records. liveMouseSettings() is the working copy and mouseRecord(i) the per-slot copies. Before
 * the active slot changes, the live copy is stored back into the slot it names. The new slot's
 * bytes are then read from address slot × MouseRecord::kSize and become live. g_modeRefresh is
 * raised when a read brings in a different mode, and stays raised until setModeRefresh(false).
 */
#include "kavrel/mouse/performance.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "kavrel/keys/key_state.h"
#include "kavrel/mouse/live.h"
#include "kavrel/os/diag.h"

namespace kavrel::mouse {
namespace {

// Atomic so that one thread can raise it and another can read it without a lock.
std::atomic<bool> g_modeRefresh{false};

struct SensorRow {
    std::uint16_t id;
    SensorRange range;
};
// Searched linearly by sensorRange; an id that is not listed yields nullopt.
constexpr std::array<SensorRow, 7> kSensors{{
    {0x3325, {"200", "5000", 6}},
    {0x3327, {"200", "6200", 6}},
    {0x3050, {"250", "4000", 6}},
    {0x3330, {"50", "7200", 6}},
    {0x3360, {"100", "12000", 6}},
    {0x3310, {"50", "5000", 6}},
    {0x3389, {"50", "16000", 7}},
}};

constexpr std::size_t kRecordRead = kPayloadSize; // a record slot is read as 56 bytes

// Both negative and too-large indices fail; with five slots, 4 passes and 5 does not.
bool validSlot(int p) { return p >= 0 && p < static_cast<int>(kRecordSlots); }

// An invalid index only logs, so the live settings are dropped rather than written to a wrong
// slot.
void storeLiveInto(int slot) {
    if (validSlot(slot))
        mouseRecord(static_cast<std::size_t>(slot)).setSettings(liveMouseSettings());
    else
        os::debugf("mouse record %d names no slot: the live record is not stored", slot);
}

} // namespace

std::uint16_t mouseSensorId() { return keys::deviceInfo(DeviceKind::Mouse).sensorId(); }
bool modeRefreshPending() { return g_modeRefresh.load(); }
void setModeRefresh(bool on) { g_modeRefresh.store(on); }

std::optional<SensorRange> sensorRange(std::uint16_t sensorId) {
    for (const auto& row : kSensors)
        if (row.id == sensorId) return row.range;
    return std::nullopt;
}

// Negative positions count as 0, so the result is always even and at least 2: position 0 gives 2,
// position 3 gives 8.
int pointerSpeedFromPosition(int position) { return 2 * std::max(position, 0) + 2; }

std::uint8_t clampPointerSpeed(int speed) {
    // Out-of-range speeds take the nearest bound before the narrowing cast.
    return static_cast<std::uint8_t>(std::clamp(speed, kPointerSpeedMin, kPointerSpeedMax));
}

// A non-positive entry counts as 1 before the step, so 0 becomes 2; the result stops at
// kWheelLinesMax.
int wheelLinesUp(int editValue) { return std::min((editValue <= 0 ? 1 : editValue) + 1, kWheelLinesMax); }
// An entry above the maximum counts as the maximum, so stepping down gives kWheelLinesMax − 1; the
// result never drops below 1.
int wheelLinesDown(int editValue) { return std::max((editValue > kWheelLinesMax ? kWheelLinesMax : editValue) - 1, 1); }
// Taking long long lets a typed number beyond int's range clamp instead of overflowing.
int wheelLinesTyped(long long editValue) {
    return static_cast<int>(std::clamp<long long>(editValue, 1, kWheelLinesMax));
}

SwitchOutcome SwitchOnboardProfile(DeviceChannel& ch, int p) {
    if (!validSlot(p)) return SwitchOutcome::Ignored;
    std::uint8_t q = 0;
    // Address 0 holds the active slot index; if it cannot be read, nothing is stored or written.
    if (cmd::ReadMemory(ch, &q, 1, 0) != result::Done) return SwitchOutcome::ReadFailed;
    if (q == p) return SwitchOutcome::AlreadyActive;
    // An active index outside 0-4 names no slot: the live record then stays unstored.
    storeLiveInto(q);
    const auto index = static_cast<std::uint8_t>(p);
    cmd::WriteMemory(ch, &index, 1, 0);
    std::array<std::uint8_t, kRecordRead> slot{};
    auto& record = mouseRecord(static_cast<std::size_t>(p));
    // Slot 2, for example, is read from 2 × MouseRecord::kSize. A failed read leaves the cached
    // record, which still becomes live below.
    if (cmd::ReadMemory(ch, slot.data(), slot.size(), static_cast<std::uint16_t>(p * MouseRecord::kSize)) ==
        result::Done)
        std::copy(slot.begin(), slot.end(), record.bytes.begin());
    liveMouseSettings() = record.settings();
    // Set after the whole-value assignment so that later stores go to slot p.
    liveMouseSettings().setRecordIndex(index);
    return SwitchOutcome::Switched;
}

// Always reloads slot 0, whatever the active byte says. If the slot read fails after
// setRecordIndex(0), live keeps its old values but now names slot 0.
bool ReadBackSettings(DeviceChannel& ch) {
    MouseSettings& live = liveMouseSettings();
    storeLiveInto(live.recordIndex());
    std::uint8_t active = 0;
    if (cmd::ReadMemory(ch, &active, 1, 0) != result::Done) return false;
    live.setRecordIndex(0);
    std::array<std::uint8_t, kRecordRead> slot{};
    if (cmd::ReadMemory(ch, slot.data(), slot.size(), 0) != result::Done) return false;
    slot[0] = 0;
    const std::uint8_t oldMode = live.mode();
    auto& record = mouseRecord(0);
    std::copy(slot.begin(), slot.end(), record.bytes.begin());
    live = record.settings();
    // The flag is raised only when the mode byte actually changed, not on every read-back.
    if (live.mode() != oldMode) setModeRefresh(true);
    return true;
}

// A key-table failure returns before any record is touched. On success, slot 0 becomes live and a
// mode refresh is always requested.
bool ReadAllMouse(DeviceChannel& ch, const keys::MessageKeyFn& message) {
    // Its own session: begin, information block, factory table, key blocks 0-4, end.
    if (!keys::ReadKeyTables(ch, DeviceKind::Mouse, message)) return false;
    // The five on-board records as the mouse holds them; a failed read keeps the slot.
    for (std::size_t p = 0; p < kRecordSlots; ++p) {
        std::array<std::uint8_t, kRecordRead> slot{};
        if (cmd::ReadMemory(ch, slot.data(), slot.size(), static_cast<std::uint16_t>(p * MouseRecord::kSize)) ==
            result::Done)
            std::copy(slot.begin(), slot.end(), mouseRecord(p).bytes.begin());
    }
    liveMouseSettings() = mouseRecord(0).settings();
    liveMouseSettings().setRecordIndex(0);
    setModeRefresh(true);
    return true;
}

int WriteLiveSettings(DeviceChannel& ch) {
    const MouseSettings& live = liveMouseSettings();
    // Writes the whole live byte array at address 0 and passes the command's result code through.
    return cmd::WriteMemory(ch, live.bytes.data(), live.bytes.size(), 0);
}

} // namespace kavrel::mouse
