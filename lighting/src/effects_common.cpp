/*
 * Decodes effect settings from raw byte blocks, maps the brightness byte to an output level, and
 * supplies the stepped fade shared by the keyboard glow effects.
 */
#include "kavrel/lighting/effects.h"

namespace kavrel::lighting {

// A record has one leading byte before the eight bytes of the sync layout, so the record is parsed
// as a sync block starting at its second byte.
EffectSettings EffectSettings::fromRecord(const std::uint8_t* b) { return fromSync(b + 1); }

EffectSettings EffectSettings::fromSync(const std::uint8_t* b) {
    EffectSettings s;
    s.mode = b[0];
    s.brightness = b[1];
    s.speed = b[2];
    s.direction = b[3];
    s.colorful = b[4];
    s.red = b[5];
    s.green = b[6];
    s.blue = b[7];
    return s;
}

// The brightness byte indexes BrightnessTable. A value past the end is clamped to the last entry,
// so it gives the top level instead of reading out of range.
std::uint8_t EffectSettings::level() const {
    return BrightnessTable[brightness < BrightnessTable.size() ? brightness : BrightnessTable.size() - 1];
}

// The step shrinks as the glow falls, so bright keys dim fast and dim ones linger: 200 becomes
// 170, or 160 in mode 5. Values below 9 drop straight to 0.
std::uint8_t fadeGlow(std::uint8_t g, bool mode5) {
    if (g >= 128) return static_cast<std::uint8_t>(g - (mode5 ? 40 : 30));
    if (g >= 64) return static_cast<std::uint8_t>(g - (mode5 ? 30 : 20));
    if (g >= 32) return static_cast<std::uint8_t>(g - 10);
    if (g >= 17) return static_cast<std::uint8_t>(g - (mode5 ? 8 : 5));
    if (g >= 9) return mode5 ? g : static_cast<std::uint8_t>(g - 4);
    return 0;
}

} // namespace kavrel::lighting
