// Arbitrary bytes as a macro record line: parsing never fails hard, and whatever parses writes
// back to a line that parses to the same action.
#include "kavrel/macros/macro_action.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto action = kavrel::macros::parseRecord(line);
    if (!action) return 0;
    auto again = kavrel::macros::parseRecord(kavrel::macros::recordText(*action));
    if (!again || !(*again == *action)) {
        std::fprintf(stderr, "record does not read back\n");
        std::abort();
    }
    return 0;
}
