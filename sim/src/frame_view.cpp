/*
 * Turns one device frame into a terminal line: the device name, the byte count, then one coloured
 * two-space cell per pixel, drawn with 24-bit ANSI background escapes and ended by a reset.
 */
#include "kavrel/sim/frame_view.h"

namespace kavrel::sim {

namespace {
constexpr std::size_t kMonoKeyboardFrame = 126;

void cell(std::string& out, unsigned r, unsigned g, unsigned b) {
    out += "\x1b[48;2;" + std::to_string(r) + ';' + std::to_string(g) + ';' + std::to_string(b) + "m  ";
}
} // namespace

std::string frameLine(std::string_view device, const std::vector<std::uint8_t>& frame) {
    std::string out(device);
    out += ' ' + std::to_string(frame.size()) + " bytes: ";
    if (frame.size() == kMonoKeyboardFrame) {
        for (std::uint8_t level : frame) cell(out, level, level, level);
    } else {
        // Frames of any other size are read as RGB triples, and a trailing partial triple is
        // dropped: 8 bytes give two cells.
        for (std::size_t i = 0; i + 2 < frame.size(); i += 3) cell(out, frame[i], frame[i + 1], frame[i + 2]);
    }
    out += "\x1b[0m";
    return out;
}

} // namespace kavrel::sim
