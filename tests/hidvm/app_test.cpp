// The program's detection path with the mouse behind a real kernel's hidraw node: kavrel runs as
// its own process (offscreen, a fresh home) against kavrel-devsim --uhid, as it would run against
// a real mouse, and again against the emulator's virtual sockets, as kavrel --simulate runs it.
// Both runs must leave the same bytes at the device: those of the stored device profile, which
// the program applies when it detects the mouse. Runs in the test VM (tests/hidvm/vm.sh).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "devsim.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kavrel::testing::Devsim;
using kavrel::testing::Frame;

namespace {

class Program {
public:
    // Starts kavrel with a fresh home; vhidDir is where it looks for virtual devices.
    explicit Program(const fs::path& vhidDir) {
        home_ = kavrel::testing::makeTempDir("hidvm-home");
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
        std::vector<std::string> env = {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                                        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                        "KAVREL_VHID_DIR=" + vhidDir.string(), "QT_QPA_PLATFORM=offscreen",
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = KAVREL_BINARY_DIR "/bin/kavrel";
        char* argv[] = {program.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~Program() {
        stop();
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 1000 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    fs::path home_;
    pid_t pid_ = -1;
};

struct Outcome {
    std::vector<std::vector<std::uint8_t>> memoryWrites; // the 0x06 frames the device received
    std::vector<std::uint8_t> records;                   // the device's record memory at the end
};

bool isMemoryWrite(const Frame& f) { return f.out.size() == 64 && f.out[3] == 0x06; }

// Runs the program against the served mouse until it has written the device settings and no
// further settings write has come for a while (other traffic, such as lighting frames, may go
// on), then stops it.
Outcome detectAndApply(Devsim& sim, const fs::path& vhidDir) {
    Outcome o;
    Program program(vhidDir);
    std::size_t writes = 0;
    auto quietSince = std::chrono::steady_clock::now();
    const auto end = quietSince + 90s; // the first start under emulation is slow
    while (std::chrono::steady_clock::now() < end && program.running()) {
        std::this_thread::sleep_for(250ms);
        const auto frames = sim.frames("mouse");
        const auto n = static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), isMemoryWrite));
        if (n != writes) {
            writes = n;
            quietSince = std::chrono::steady_clock::now();
        } else if (writes > 0 && std::chrono::steady_clock::now() - quietSince > 3s) {
            break;
        }
    }
    EXPECT_TRUE(program.running()) << "kavrel ended early";
    program.stop();
    for (const Frame& f : sim.frames("mouse"))
        if (isMemoryWrite(f)) o.memoryWrites.push_back(f.out);
    o.records = sim.memory("mouse", "records");
    return o;
}

TEST(HidrawProgramTest, DetectionAppliesTheStoredProfileThroughTheKernelAsThroughTheEmulator) {
    if (::access("/dev/uhid", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/uhid: this test runs in the VM lane";

    Outcome real;
    {
        Devsim sim({"--device", "mouse", "--uhid"});
        ASSERT_TRUE(sim.ready());
        const fs::path none = kavrel::testing::makeTempDir("hidvm-novhid"); // no virtual devices
        real = detectAndApply(sim, none);
        fs::remove_all(none);
    }
    Outcome simulated;
    {
        Devsim sim({"--device", "mouse"});
        ASSERT_TRUE(sim.ready());
        simulated = detectAndApply(sim, sim.dir());
    }

    // The stored profile's settings went out at detection, starting at address 0 ...
    ASSERT_FALSE(real.memoryWrites.empty());
    EXPECT_EQ(real.memoryWrites.front()[5] | real.memoryWrites.front()[6] << 8, 0);
    // ... and the device holds the same bytes whichever way the program reached it.
    ASSERT_FALSE(simulated.memoryWrites.empty());
    EXPECT_EQ(real.memoryWrites.front(), simulated.memoryWrites.front());
    ASSERT_FALSE(real.records.empty());
    EXPECT_EQ(real.records, simulated.records);
    // The last write at address 0 is what the device's first record starts with.
    const auto last = std::find_if(real.memoryWrites.rbegin(), real.memoryWrites.rend(),
                                   [](const auto& f) { return (f[5] | f[6] << 8) == 0; });
    const auto n = static_cast<std::ptrdiff_t>((*last)[4]);
    ASSERT_LE(8 + n, 64);
    EXPECT_TRUE(std::equal(last->begin() + 8, last->begin() + 8 + n, real.records.begin()));
}

} // namespace
