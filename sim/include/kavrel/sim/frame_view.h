// The lighting frame a device last received, as a terminal line of coloured cells: three bytes
// (red, green, blue) per LED, or one level per LED for the single-colour keyboard's 126 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::sim {

// "<device> <n> bytes: " then one two-space cell per LED on a 24-bit background colour.
std::string frameLine(std::string_view device, const std::vector<std::uint8_t>& frame);

} // namespace kavrel::sim
