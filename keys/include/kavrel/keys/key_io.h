// Key-table reads and writes over a device channel, and the steps that must run before a key
// block is written (the recoil and macro downloads hook themselves in here).
#pragma once

#include "kavrel/device/device_channel.h"
#include "kavrel/device/device_kind.h"

#include <functional>
#include <string_view>

namespace kavrel::keys {

// Shows a message box with a language key (the caller decides how; may be empty).
using MessageKeyFn = std::function<void(std::string_view key)>;

// Reads the device's key tables from the device into the live key blocks (key_state.h): the
// mouse's on-board slots, the keyboard's slot 0. False when the read stopped early; callers that
// go on to other reads (the full reloads) stop there too.
bool ReadKeyTables(DeviceChannel& channel, DeviceKind device, const MessageKeyFn& message = {});

// A step run before the key block of a device is written; returns a device result code
// (1 done). A result other than 1 ends the write before the key block.
using PreKeyWriteStep = std::function<int(DeviceChannel& channel, DeviceKind device)>;
// Adds a step; steps run in the order they were added.
void addPreKeyWriteStep(PreKeyWriteStep step);
void clearPreKeyWriteSteps();
// Runs the steps in order; the first result other than 1, else 1.
int runPreKeyWriteSteps(DeviceChannel& channel, DeviceKind device);

} // namespace kavrel::keys
