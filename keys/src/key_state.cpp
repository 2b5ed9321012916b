/*
 * Holds the key tables, factory defaults, information blocks and the single slot map as globals
 * shared by reference, with no locking of their own. DeviceKind::Mouse selects the mouse storage
 * and every other kind the keyboard's. keyBlock turns an out-of-range slot into slot 0, so asking
 * for slot kKeyBlockSlots returns slot 0's table. resetKeyState empties everything and reloads
 * both defaults.
 */
#include "kavrel/keys/key_state.h"

namespace kavrel::keys {
namespace {

std::array<KeyBlock, kKeyBlockSlots> g_keyboardBlocks;
std::array<KeyBlock, kKeyBlockSlots> g_mouseBlocks;
KeyBlock g_keyboardDefault = initialDefaultKeyBlock(DeviceKind::Keyboard);
KeyBlock g_mouseDefault = initialDefaultKeyBlock(DeviceKind::Mouse);
DeviceInfoBlock g_keyboardInfo;
DeviceInfoBlock g_mouseInfo;
KeySlotMap g_slotMap;

} // namespace

std::array<KeyBlock, kKeyBlockSlots>& keyBlocks(DeviceKind device) {
    return device == DeviceKind::Mouse ? g_mouseBlocks : g_keyboardBlocks;
}

KeyBlock& keyBlock(DeviceKind device, std::size_t slot) {
    return keyBlocks(device)[slot < kKeyBlockSlots ? slot : 0];
}

KeyBlock& defaultKeyBlock(DeviceKind device) {
    return device == DeviceKind::Mouse ? g_mouseDefault : g_keyboardDefault;
}

DeviceInfoBlock& deviceInfo(DeviceKind device) {
    return device == DeviceKind::Mouse ? g_mouseInfo : g_keyboardInfo;
}

KeySlotMap& keySlotMap() { return g_slotMap; }

void resetKeyState() {
    g_keyboardInfo = {};
    g_mouseInfo = {};
    g_slotMap = {};
    g_keyboardBlocks = {};
    g_mouseBlocks = {};
    g_keyboardDefault = initialDefaultKeyBlock(DeviceKind::Keyboard);
    g_mouseDefault = initialDefaultKeyBlock(DeviceKind::Mouse);
}

} // namespace kavrel::keys
