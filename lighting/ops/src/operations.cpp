/*
 * Moves lighting settings between the live records, their stored record slots, device memory and
 * the shared copies the lighting threads read. Reads fill a slot from device memory, then copy
 * that slot into the live settings; the write-back sends the live record, zero-padded, to address
 * 0. Each operation here that changes live settings or custom colours publishes them before saving
 * files. For the pad, the active-record byte at address 0 chooses which slot becomes live.
 * Synchronisation copies bytes 1-8 between devices and sets the channels' sync flags.
 */
#include "kavrel/lighting/operations.h"

#include <algorithm>
#include <cstring>

#include "kavrel/keys/key_state.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/lighting/tables.h"
#include "kavrel/mouse/live.h"
#include "kavrel/os/diag.h"
#include "kavrel/profiles/profile_store.h"

namespace kavrel::lighting {
namespace {

constexpr std::uint16_t kActiveRecordAddress = 0;
// Slot i starts i record sizes into device memory.
constexpr std::uint16_t recordAddress(std::size_t slot) { return static_cast<std::uint16_t>(slot * LightingRecord::kSize); }


// The pad never gets a device-profile save, even when deviceFileToo is set.
void saveLightingFiles(DeviceKind d, bool deviceFileToo) {
    profiles::SaveSelectedProfile(d, profiles::ProfileKind::Lighting);
    if (deviceFileToo && d != DeviceKind::Pad)
        profiles::SaveSelectedProfile(d, profiles::ProfileKind::Device);
}

void saveKeyboardFiles() {
    // Published before saving, so the threads see the change as soon as it is made.
    publishLighting(DeviceKind::Keyboard);
    saveLightingFiles(DeviceKind::Keyboard, true);
}

// Reads the active record byte; the fallback stays when the read fails.
std::uint8_t readActiveRecord(DeviceChannel& ch, std::uint8_t fallback, int* result = nullptr) {
    std::uint8_t q = fallback;
    const int r = cmd::ReadMemory(ch, &q, 1, kActiveRecordAddress);
    if (result) *result = r;
    return q;
}

// Reads record slot i's first 56 bytes into the slot. A failed read leaves the slot as it was.
void readRecord(DeviceChannel& ch, std::array<LightingRecord, kRecordSlots>& slots, std::size_t i) {
    // The buffer is preloaded with the slot's current bytes, so any byte the read does not fill
    // keeps its old value rather than garbage; only the first kPayloadSize bytes of the slot are
    // touched.
    std::uint8_t buffer[kPayloadSize];
    std::copy_n(slots[i].bytes.begin(), kPayloadSize, buffer);
    cmd::ReadMemory(ch, buffer, kPayloadSize, recordAddress(i));
    std::copy_n(buffer, kPayloadSize, slots[i].bytes.begin());
}

// The active-record byte is unsigned, so only values 0 to kRecordSlots-1 pass; anything above is
// rejected.
bool validSlot(int q) { return q >= 0 && q < static_cast<int>(kRecordSlots); }

} // namespace

void publishMouseSettings() {
    const auto& m = mouse::liveMouseSettings().bytes;
    sharedSettings(DeviceKind::Mouse).publish(m.data(), m.size());
}

std::array<std::uint8_t, kPayloadSize> settingsWriteBlock(DeviceKind device) {
    // Zero-initialised, so bytes past the record stay zero; for example, the 54-byte mouse record
    // leaves bytes 54-55 zero.
    std::array<std::uint8_t, kPayloadSize> block{};
    if (device == DeviceKind::Mouse) {
        const auto& s = mouse::liveMouseSettings().bytes;
        static_assert(sizeof(s) <= kPayloadSize);
        std::copy(s.begin(), s.end(), block.begin());
        publishMouseSettings();
    } else {
        const auto& s = liveLightingSettings(device).bytes;
        std::copy(s.begin(), s.end(), block.begin());
        publishLighting(device);
    }
    return block;
}

int writeBackSettings(DeviceChannel& channel, DeviceKind device) {
    const auto block = settingsWriteBlock(device);
    return cmd::WriteMemory(channel, block.data(), block.size(), 0);
}

void readKeyboardLighting(DeviceChannel& keyboard) {
    auto& slots = lightingRecords(DeviceKind::Keyboard);
    LightingSettings& live = liveLightingSettings(DeviceKind::Keyboard);
    // Live edits are stored into slot 0 first; because readRecord preloads from the slot, a failed
    // read leaves these live values in place.
    slots[0].setSettings(live);
    readActiveRecord(keyboard, 0); // read and discarded, as the keyboard expects before a record read
    live.setRecordIndex(0);
    readRecord(keyboard, slots, 0);
    // Byte 0 is stamped with the index just set to 0, so the settings made live carry index 0
    // whatever the device returned in that byte.
    slots[0].bytes[0] = live.recordIndex();
    live = slots[0].settings();
    publishLighting(DeviceKind::Keyboard);
    profiles::SaveSelectedProfile(DeviceKind::Keyboard, profiles::ProfileKind::Device);
}

bool readKeyboardAll(DeviceChannel& keyboard, const keys::MessageKeyFn& message) {
    if (!keys::ReadKeyTables(keyboard, DeviceKind::Keyboard, message))
        return false;
    LightingSettings& live = liveLightingSettings(DeviceKind::Keyboard);
    // No record is read from the device here; slot 0 as it stands becomes live, with its index
    // forced to 0.
    live = lightingRecords(DeviceKind::Keyboard)[0].settings();
    live.setRecordIndex(0);
    publishLighting(DeviceKind::Keyboard);
    return true;
}

void readPadAll(DeviceChannel& pad) {
    auto& slots = lightingRecords(DeviceKind::Pad);
    LightingSettings& live = liveLightingSettings(DeviceKind::Pad);
    cmd::Begin(pad);
    cmd::ReadInformation(pad, keys::deviceInfo(DeviceKind::Pad));
    for (std::size_t i = 0; i < kRecordSlots; ++i)
        readRecord(pad, slots, i);
    // Falls back to the current live index, so a failed read keeps the live record selected.
    const std::uint8_t q = readActiveRecord(pad, live.recordIndex());
    if (validSlot(q)) {
        live = slots[q].settings();
        live.setRecordIndex(q);
    } else {
        // All five slots were still refreshed, and End is still sent.
        os::debugf("mouse pad: active record %d names no record; the live lighting stays", q);
    }
    cmd::End(pad);
    publishLighting(DeviceKind::Pad);
    saveLightingFiles(DeviceKind::Pad, false);
}

void readPadSettings(DeviceChannel& pad) {
    auto& slots = lightingRecords(DeviceKind::Pad);
    LightingSettings& live = liveLightingSettings(DeviceKind::Pad);
    // The outgoing live settings are kept in their slot only when their index names one.
    if (validSlot(live.recordIndex()))
        slots[live.recordIndex()].setSettings(live);
    const std::uint8_t q = readActiveRecord(pad, live.recordIndex());
    if (validSlot(q)) {
        live.setRecordIndex(q);
        readRecord(pad, slots, q);
        // The slot's byte 0 is stamped with q, so the settings made live report the active record.
        slots[q].bytes[0] = q;
        live = slots[q].settings();
    } else {
        os::debugf("mouse pad: active record %d names no record; the live lighting stays", q);
    }
    publishLighting(DeviceKind::Pad);
    saveLightingFiles(DeviceKind::Pad, false);
}

PadSwitch switchPadRecord(DeviceChannel& pad, int p) {
    if (!validSlot(p)) return PadSwitch::Ignored;
    auto& slots = lightingRecords(DeviceKind::Pad);
    LightingSettings& live = liveLightingSettings(DeviceKind::Pad);
    int r = 0;
    std::uint8_t q = 0;
    // Unlike readActiveRecord, q starts at 0 and the result is checked. A failed read, or a p that
    // is already active, stops before anything is written.
    r = cmd::ReadMemory(pad, &q, 1, kActiveRecordAddress);
    if (r != result::Done || q == p) return PadSwitch::Stopped;
    // Keeps the outgoing live settings in the slot the device reported, so they survive the
    // switch.
    if (validSlot(q))
        slots[q].setSettings(live);
    else
        os::debugf("mouse pad: active record %d names no record; nothing is kept from it", q);
    const auto value = static_cast<std::uint8_t>(p);
    cmd::WriteMemory(pad, &value, 1, kActiveRecordAddress);
    readRecord(pad, slots, static_cast<std::size_t>(p));
    live = slots[static_cast<std::size_t>(p)].settings();
    live.setRecordIndex(value);
    publishLighting(DeviceKind::Pad);
    return PadSwitch::Switched;
}

// ---- custom colours ----

bool customModeShown() {
    const std::uint8_t mode = liveLightingSettings(DeviceKind::Keyboard).mode();
    // The RGB keyboard's custom mode is 8; the other variant's is 6.
    return keyboardVariant() == KeyboardVariant::Rgb ? mode == 8 : mode == 6;
}

namespace {
std::span<std::uint8_t, CustomColorTable::kSlotSize> customSlotInUse() {
    // A header slot past the last one is clamped to the last slot, never used as an out-of-range
    // index.
    const std::size_t slot = std::min<std::size_t>(customHeader().customSlot(), CustomColorTable::kSlots - 1);
    return customColorTable().slot(slot);
}
} // namespace

void selectCustomSlot(int slot) {
    // An out-of-range slot changes nothing and saves nothing.
    if (slot < 0 || slot >= static_cast<int>(CustomColorTable::kSlots)) return;
    customHeader().setCustomSlot(static_cast<std::uint8_t>(slot));
    saveKeyboardFiles();
}

bool paintKey(int key) {
    if (key < 0 || key >= static_cast<int>(kKeyCount) || !customModeShown()) return false;
    auto slot = customSlotInUse();
    const CustomHeader& h = customHeader();
    if (keyboardVariant() == KeyboardVariant::Rgb) {
        // RGB uses 3 bytes per LED: key 13 maps to LED 14, so bytes 42-44 get the header colour.
        const std::size_t led = RgbLedIndex[static_cast<std::size_t>(key)];
        if (led == kNoKey) return false;
        slot[3 * led] = h.customRed();
        slot[3 * led + 1] = h.customGreen();
        slot[3 * led + 2] = h.customBlue();
    } else {
        // Single-colour uses 1 byte per LED: key 38 maps to LED 53, which is set to full 255.
        const std::size_t led = MonoLedIndex[static_cast<std::size_t>(key)];
        if (led == kNoKey) return false;
        slot[led] = 255;
    }
    saveKeyboardFiles();
    return true;
}

void allKeysLit() {
    auto slot = customSlotInUse();
    const CustomHeader& h = customHeader();
    if (keyboardVariant() == KeyboardVariant::Rgb) {
        for (std::size_t led = 0; led < CustomColorTable::kSlotSize / 3; ++led) {
            std::uint8_t* c = &slot[3 * led];
            // Only black LEDs are filled, so keys already painted keep their colour.
            if (c[0] == 0 && c[1] == 0 && c[2] == 0) {
                c[0] = h.customRed();
                c[1] = h.customGreen();
                c[2] = h.customBlue();
            }
        }
    } else {
        // Walks the first kKeyCount (126) bytes of the slot.
        for (std::size_t led = 0; led < kKeyCount; ++led)
            if (slot[led] == 0) slot[led] = 255;
    }
    saveKeyboardFiles();
}

void allKeysDark() {
    auto slot = customSlotInUse();
    // RGB clears the whole slot; single-colour clears only its first kKeyCount bytes.
    const std::size_t n = keyboardVariant() == KeyboardVariant::Rgb ? CustomColorTable::kSlotSize : kKeyCount;
    std::fill_n(slot.begin(), n, std::uint8_t{0});
    saveKeyboardFiles();
}

// ---- synchronisation ----

namespace {
std::uint8_t* lightingBytes(DeviceKind d) {
    return d == DeviceKind::Mouse ? mouse::liveMouseSettings().bytes.data() : liveLightingSettings(d).bytes.data();
}
DeviceChannel* channelOf(DeviceKind d, const std::array<DeviceChannel*, 3>& channels) {
    // Indexed by the DeviceKind value; a null entry means no channel, and callers skip it.
    return channels[static_cast<std::size_t>(d)];
}
} // namespace

void synchronise(DeviceKind source, const std::array<DeviceChannel*, 3>& channels) {
    const std::uint8_t* from = lightingBytes(source);
    // Byte 0 is skipped; bytes 1-8 are copied to the shared SyncLighting and to each other device.
    syncLighting().publish(from + 1, kSyncLightingSize);
    for (DeviceKind d : kAllDevices) {
        if (d == source) continue;
        std::memcpy(lightingBytes(d) + 1, from + 1, kSyncLightingSize);
        if (d == DeviceKind::Mouse)
            publishMouseSettings();
        else
            publishLighting(d);
        saveLightingFiles(d, true);
    }
    // All three flags are set, including the source's.
    for (DeviceKind d : kAllDevices)
        if (DeviceChannel* ch = channelOf(d, channels)) ch->sync = true;
}

void leaveSyncForCombo(std::string_view comboName, const std::array<DeviceChannel*, 3>& channels) {
    auto clear = [&](DeviceKind d) {
        if (DeviceChannel* ch = channelOf(d, channels)) ch->sync = false;
    };
    // Names must match exactly; an unknown name clears nothing, and the single-colour keyboard
    // combo clears all three flags.
    if (comboName == "kb_deng_combo_modeSelect") {
        clear(DeviceKind::Keyboard);
    } else if (comboName == "kb_deng_onecolor_combo_modeSelect") {
        for (DeviceKind d : kAllDevices) clear(d);
    } else if (comboName == "ms_deng_combo_modeSelect1" || comboName == "ms_deng_combo_modeSelect2") {
        clear(DeviceKind::Mouse);
    } else if (comboName == "mp_deng_combo_modeSelect") {
        clear(DeviceKind::Pad);
    }
}

} // namespace kavrel::lighting
