// Which of the two keyboards of the family is attached: the RGB keyboard (per-key colour,
// 378-byte lighting frames) or the single-colour keyboard (one level per key, 126-byte frames).
//
// The rule: the keyboard tells by its USB release number (bcdDevice, the HID attributes'
// version number), which the keyboard watcher reads when it opens the vendor collection. The
// single-colour keyboard belongs to the "15" line of the family (its factory files are the
// "...15default..." ones) and reports a release number 0x15nn; every other release number,
// including 0 when the platform does not report one, is the RGB keyboard. No frame is sent to
// decide it, so detection cannot fail or slow the connection down.
//
// The variant is decided again at each connection (it is the same for the same keyboard) and
// kept while no keyboard is attached, so the pages do not switch back and forth when the
// keyboard is unplugged and plugged in again.
#pragma once

#include <cstdint>

namespace kavrel {

namespace kbvariant {
inline constexpr std::uint8_t kRgb = 0;
inline constexpr std::uint8_t kSingleColour = 1;
} // namespace kbvariant

// The variant a keyboard with this release number is.
constexpr std::uint8_t KeyboardVariantFromRelease(std::uint16_t releaseNumber) {
    return (releaseNumber >> 8) == 0x15 ? kbvariant::kSingleColour : kbvariant::kRgb;
}

// The variant of the keyboard detected last (kRgb until one is); any thread.
std::uint8_t DetectedKeyboardVariant();
// Set by the keyboard watcher at each connection (tests may set it too).
void SetDetectedKeyboardVariant(std::uint8_t variant);

} // namespace kavrel
