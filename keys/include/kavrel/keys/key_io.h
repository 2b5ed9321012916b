// Key-table reads and writes over a device channel, and the steps that must run before a key
// block is written (the recoil and macro downloads hook themselves in here).
#pragma once

#include "kavrel/device/device_channel.h"
#include "kavrel/device/device_kind.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace kavrel::keys {

// Shows a message box with a language key (the caller decides how; may be empty).
using MessageKeyFn = std::function<void(std::string_view key)>;

// The key-table read of a connecting device, one whole session: begin (0x01), the information
// block (0x03) into deviceInfo(device), then
//   mouse:    the factory table (0x07, the channel's 512 bytes) and key blocks 0-4 (0x08, each
//             512 bytes from address i x 126, so each block starts with its own 126 bytes);
//   keyboard: the channel's block size becomes 3N (N = information byte 5); above 512 the
//             message "message_text_21" is shown and nothing more is read; else the factory
//             table and key block 0 (3N bytes each), then the slot map is rebuilt;
// and end (0x02). A table is stored only when it was read whole, so a device that stops
// answering leaves the tables in memory as they were. The caller owns the settings records:
// it sets their recordIndex to 0 (the current slot after every read) and saves the device file.
// True when everything was read; false when the read stopped early (no answer, too many slots);
// the full reloads stop there too. Listeners (onKeyTablesRead) run after a true read only.
bool ReadKeyTables(DeviceChannel& channel, DeviceKind device, const MessageKeyFn& message = {});

// Runs after every successful ReadKeyTables, on the reading thread, in the order added (the key
// pages save the keyboard's key files and refresh their labels here).
using KeyTablesReadFn = std::function<void(DeviceKind device)>;
void addKeyTablesReadListener(KeyTablesReadFn fn);
void clearKeyTablesReadListeners();

// The bytes of a key block the device takes: 126 for the mouse, the channel's block size
// (3N once the keyboard was read) for the keyboard; 0 for the mouse pad, which has none.
std::size_t keyBlockLength(DeviceChannel& channel, DeviceKind device);

// Writes block `slot` (0-4) of the device to the device: begin (0x01), the first
// keyBlockLength bytes in 56-byte chunks of 0x09 at address slot x 126, end (0x02). Returns 1
// when all three were done, else the first failing result (the later commands still run, so a
// begun session is always ended).
int SendKeyBlock(DeviceChannel& channel, DeviceKind device, std::size_t slot);

// A step run before the key block of a device is written; returns a device result code
// (1 done). A result other than 1 ends the write before the key block.
using PreKeyWriteStep = std::function<int(DeviceChannel& channel, DeviceKind device)>;
// Adds a step; steps run in the order they were added.
void addPreKeyWriteStep(PreKeyWriteStep step);
void clearPreKeyWriteSteps();
// Runs the steps in order; the first result other than 1, else 1.
int runPreKeyWriteSteps(DeviceChannel& channel, DeviceKind device);

} // namespace kavrel::keys
