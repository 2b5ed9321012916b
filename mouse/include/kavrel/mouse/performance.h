// The mouse's device-side operations on its settings record (on-board profile switch, settings
// read-back, full read, profile apply, factory reset) and the value rules of the DPI page
// (pointer speed from the slider, wheel lines, sensor range labels). Qt-free; the page in
// mouse/page calls these on the UI thread and does the file saves and control updates.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kavrel/device/device_channel.h"
#include "kavrel/device/protocol.h"
#include "kavrel/keys/key_io.h"

namespace kavrel::mouse {

inline constexpr int kDpiCodeMin = 1;
inline constexpr int kDpiCodeMax = 320;
inline constexpr int kDpiStep = 50; // the DPI of a code is 50 x code

// Set by the full read and by a read-back that finds a new lighting mode; the next page
// refresh consumes it.
bool modeRefreshPending();
void setModeRefresh(bool on);

// The range labels a sensor gives the DPI rows 1..rows; nothing for an unknown sensor (the
// layout's labels stay).
struct SensorRange {
    std::string_view minLabel;
    std::string_view maxLabel;
    int rows;
};
std::optional<SensorRange> sensorRange(std::uint16_t sensorId);
// The sensor identifier of the mouse's information block as last read.
std::uint16_t mouseSensorId();

// ---- system values ----
inline constexpr int kPointerSpeedMin = 1;
inline constexpr int kPointerSpeedMax = 20;
inline constexpr int kWheelLinesMax = 100;
// "ms_point_speed_slider" position -> pointerSpeed: 2 x position + 2, a negative position as 0.
int pointerSpeedFromPosition(int position);
// The value applied to the system: 0 becomes 1, above 20 becomes 20.
std::uint8_t clampPointerSpeed(int speed);
// Wheel lines after the up / down buttons from the edit's value: up counts 0 or less as 1 and
// stops at 100; down counts above 100 as 100 and stops at 1.
int wheelLinesUp(int editValue);
int wheelLinesDown(int editValue);
// Wheel lines from the typed edit: limited to 1..100, like the buttons (the low 8 bits would
// turn 300 into 44).
int wheelLinesTyped(long long editValue);

// ---- device operations (UI thread; the channel's lock is taken per frame) ----

// Switches the mouse's active on-board profile to p (0-4): reads the active index q, stores the
// live settings into slot q, writes p, reads slot p and makes it live with recordIndex p.
enum class SwitchOutcome {
    Ignored,      // p outside 0-4: nothing sent
    ReadFailed,   // the first read failed: nothing else sent
    AlreadyActive,// p is the active profile: nothing sent after the read
    Switched,     // the page wants a refresh
};
SwitchOutcome SwitchOnboardProfile(DeviceChannel& ch, int p);

// Settings read-back after the mouse announced a change: live settings into slot recordIndex,
// then slot 0 read from the device becomes the live record. False when a read failed (the live
// record is kept). Sets the mode-refresh flag when the lighting mode changed.
bool ReadBackSettings(DeviceChannel& ch);

// Full read: the key-table read (its own begin ... end session with the information block,
// keys::ReadKeyTables), then the five records (56 bytes each at p x 64) into their slots, slot 0
// live with recordIndex 0, and the mode-refresh flag. False when the key-table read stopped
// (nothing after it is done).
bool ReadAllMouse(DeviceChannel& ch, const keys::MessageKeyFn& message = {});

// The live settings written at once after a device profile was loaded (54 bytes at address 0).
int WriteLiveSettings(DeviceChannel& ch);

} // namespace kavrel::mouse
