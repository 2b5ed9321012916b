/*
 * Keeps the last detected keyboard variant in one atomic shared between threads; reads give kRgb
 * until first set.
 */
#include "kavrel/device/keyboard_variant.h"

#include <atomic>

namespace kavrel {

namespace {
std::atomic<std::uint8_t> gDetected{kbvariant::kRgb};
} // namespace

std::uint8_t DetectedKeyboardVariant() { return gDetected.load(); }

void SetDetectedKeyboardVariant(std::uint8_t variant) { gDetected.store(variant); }

} // namespace kavrel
