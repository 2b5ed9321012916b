/*
 * Checks that frameLine renders a lighting frame as one terminal line. The line holds a "name N
 * bytes: " head, then one two-space cell per LED with a 24-bit background colour, then a colour
 * reset. A 126-byte frame gives one grey cell per byte, while 6- and 378-byte frames give one cell
 * per three bytes.
 */
#include "kavrel/sim/frame_view.h"

#include <gtest/gtest.h>

namespace kavrel::sim {
namespace {

TEST(FrameView, CellsPerLedForEachFrameKind) {
    struct Case { std::vector<std::uint8_t> frame; std::size_t cells; std::string first; };
    const Case cases[] = {
        {{255, 128, 0, 1, 2, 3}, 2, "\x1b[48;2;255;128;0m  "},        // RGB triples (mouse, pad, keyboard)
        {std::vector<std::uint8_t>(126, 0), 126, "\x1b[48;2;0;0;0m  "}, // single-colour keyboard levels
        {std::vector<std::uint8_t>(378, 7), 126, "\x1b[48;2;7;7;7m  "},
        {{}, 0, ""},
    };
    for (const Case& c : cases) {
        const std::string line = frameLine("pad", c.frame);
        const std::string head = "pad " + std::to_string(c.frame.size()) + " bytes: ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        EXPECT_EQ(line.compare(head.size(), c.first.size(), c.first), 0) << c.frame.size();
        std::size_t n = 0;
        // Each cell's escape ends in "m" followed by its two spaces, so counting "m  " counts
        // cells; the closing "\x1b[0m" has no spaces after it and is not counted.
        for (std::size_t p = line.find("m  "); p != std::string::npos; p = line.find("m  ", p + 1)) ++n;
        EXPECT_EQ(n, c.cells) << c.frame.size();
        EXPECT_EQ(line.substr(line.size() - 4), "\x1b[0m") << "the colours are reset at the end";
    }
}

} // namespace
} // namespace kavrel::sim
