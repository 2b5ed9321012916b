// Linux input key codes (evdev; an X key code minus 8) as the virtual-key codes, scan codes and
// extended-key flags the key tables and the recorder work with.
#pragma once

#include <cstdint>
#include <optional>

namespace kavrel::input {

struct VirtualKey {
    std::uint16_t vk = 0;     // Windows virtual-key code
    std::uint8_t scan = 0;    // PC scan code (set 1, without the E0 prefix)
    bool extended = false;    // the E0-prefixed keys: right Ctrl/Alt, numeric-pad Enter and /, arrows...
};

// Nothing for keys without a virtual-key code (power, unknown codes).
std::optional<VirtualKey> virtualKeyOfEvdev(unsigned code);
// X key codes are evdev codes plus 8.
inline std::optional<VirtualKey> virtualKeyOfXKeycode(unsigned xkeycode) {
    return xkeycode < 8 ? std::nullopt : virtualKeyOfEvdev(xkeycode - 8);
}

} // namespace kavrel::input
