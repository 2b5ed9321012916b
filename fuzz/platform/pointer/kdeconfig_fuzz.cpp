// Arbitrary bytes as a Plasma configuration file: setting an entry never fails on a writable
// file, the entry then reads back, and no other line is lost.
#include "kdeconfig.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kavrel::pointer;

// Makes one private directory per process with mkdtemp, under /dev/shm when it exists and the
// system temp directory otherwise; the static path is reused by every input, and a failed mkdtemp
// aborts.
const fs::path& scratchFile() {
    static const fs::path file = [] {
        std::error_code ec;
        fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "kavrel-kde-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        return fs::path(tmpl) / "kcminputrc";
    }();
    return file;
}

// Counts lines as getline splits them, so a last line without a newline still counts; an
// unopenable file gives 0.
std::size_t lines(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::size_t n = 0;
    std::string l;
    while (std::getline(in, l)) ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& file = scratchFile();
    {
        // Truncating makes the file hold exactly the input; closing the stream at the scope's end
        // flushes it before the reads.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)kde::readValue(file, "Mouse", "XLbInptPointerAcceleration");
    const std::size_t before = lines(file);
    if (!kde::writeValue(file, "Mouse", "XLbInptPointerAcceleration", "0.500")) std::abort();
    if (kde::readValue(file, "Mouse", "XLbInptPointerAcceleration") != std::optional<std::string>("0.500")) std::abort();
    const std::size_t after = lines(file);
    // Setting one entry must not drop any line and may add at most three; otherwise abort so the
    // fuzzer keeps the input.
    if (after < before || after > before + 3) std::abort();
    return 0;
}
