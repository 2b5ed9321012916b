// Operations on the live lighting records: the settings write-back block, the device reads of the
// keyboard and the mouse pad, the pad's on-board record switch, the keyboard's custom colours
// and synchronisation. Run on the UI thread; each device command takes the channel's lock per
// frame. They save the files each operation stores; refreshing pages is the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kavrel/device/device_channel.h"
#include "kavrel/device/device_kind.h"
#include "kavrel/device/protocol.h"
#include "kavrel/keys/key_io.h"

namespace kavrel::lighting {

// The 56-byte payload of the settings write (command 6, offset 0): the device's live settings
// record (21 bytes for the keyboard and the pad, the 54-byte mouse record) then zeros. Also
// publishes the record to the lighting threads.
std::array<std::uint8_t, kPayloadSize> settingsWriteBlock(DeviceKind device);
// Publishes the live mouse settings record to the lighting threads (after a read changed it).
void publishMouseSettings();
// Sends settingsWriteBlock with command 6; the result of the command.
int writeBackSettings(DeviceChannel& channel, DeviceKind device);

// The keyboard announced a lighting change: keeps the live settings in record slot 0, reads the
// keyboard's record 0 (after a discarded 1-byte read) and makes it live with recordIndex 0, then
// saves the keyboard device file.
void readKeyboardLighting(DeviceChannel& keyboard);

// The full keyboard read: the key tables, then (only when they were read whole) the live
// settings := record slot 0 as held in memory, recordIndex 0. False when the key read stopped.
bool readKeyboardAll(DeviceChannel& keyboard, const keys::MessageKeyFn& message = {});

// The full mouse-pad read: begin, information block, the five records, the active record, end;
// saves the mouse-pad lighting file.
void readPadAll(DeviceChannel& pad);

// The mouse pad's settings read-back: the active record read again and made live; saves the
// mouse-pad lighting file.
void readPadSettings(DeviceChannel& pad);

enum class PadSwitch {
    Ignored,   // p outside 0-4: nothing sent
    Stopped,   // the active-record read failed, or p is already active
    Switched,  // the live settings are record p now
};
// Switches the mouse pad's active on-board record to p. No file is saved, no dirty flag set.
PadSwitch switchPadRecord(DeviceChannel& pad, int p);

// ---- keyboard custom colours (each saves the keyboard lighting and device files) ----
// Whether the live keyboard mode is the custom-colour mode of the attached variant.
bool customModeShown();
void selectCustomSlot(int slot);
// Paints key k in the slot in use; false (nothing changed or saved) for a key without LED, a key
// number outside 0-125, or a mode other than the custom one.
bool paintKey(int key);
void allKeysLit();
void allKeysDark();

// ---- synchronisation ----
// Copies bytes 1-8 of the source's lighting to the other two devices and to SyncLighting, saves
// the two others' files and sets all three sync flags. channels: keyboard, mouse, pad.
void synchronise(DeviceKind source, const std::array<DeviceChannel*, 3>& channels);
// A mode chosen on a mode combo: clears the sync flags that combo ends.
void leaveSyncForCombo(std::string_view comboName, const std::array<DeviceChannel*, 3>& channels);

} // namespace kavrel::lighting
