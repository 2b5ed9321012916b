// kavrel --simulate as a real process: the emulator child comes up on a private folder, the
// mouse is detected and the window woken, and the emulator ends with the program, even when the
// program is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../device/devsim.h"
#include "kavrel/app/simulate.h"

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each row gives the result expected for one argument. std::nullopt means the argument is not the
// option at all. An empty list means the option was given with a bad device list. A bare
// --simulate means a mouse, repeated names count once, and a keyboard together with keyboard-mono
// is refused.
TEST(SimulateArgumentTest, DevicesAndBadNames) {
    struct Case {
        const char* arg;
        std::optional<std::vector<std::string>> devices;
    };
    const Case cases[] = {
        {"--simulate", std::vector<std::string>{"mouse"}},
        {"--simulate=mouse,keyboard,pad", std::vector<std::string>{"mouse", "keyboard", "pad"}},
        {"--simulate=pad,pad", std::vector<std::string>{"pad"}},
        {"--simulate=keyboard-mono,mouse", std::vector<std::string>{"keyboard-mono", "mouse"}},
        {"--simulate=keyboard,keyboard-mono", std::vector<std::string>{}}, // one keyboard
        {"--simulate=mouse,foreign", std::vector<std::string>{}},
        {"--simulate=", std::vector<std::string>{}},
        {"--simulated", std::nullopt},
        {"--show", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(kavrel::app::parseSimulateArgument(c.arg, &error), c.devices) << c.arg;
        // An error text is expected exactly when the result is an empty list. Nullopt and accepted
        // lists leave the error empty.
        EXPECT_EQ(!error.empty(), c.devices && c.devices->empty()) << c.arg;
    }
}

bool processEnded(pid_t pid) {
    // Signal 0 only checks whether the pid still exists. The call fails once the process is gone
    // and reaped.
    if (::kill(pid, 0) != 0) return true;
    // A zombie left to an init that does not reap has ended too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the ") " that closes the command name. The name is found by its
    // last ')' because the name itself may hold one. For "812 (kavrel-devsim) Z 1", text[close +
    // 2] is 'Z'. An unreadable stat file leaves the text empty, so close is npos and the process
    // counts as ended.
    const auto close = text.rfind(')');
    return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

class SimulatedProgram {
public:
    SimulatedProgram() {
        home_ = kavrel::testing::makeTempDir("simulate-home");
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
        // The environment is built from this list alone, not inherited, so nothing of the test's
        // own setup reaches the program except the sanitizer settings copied below.
        std::vector<std::string> env = {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                                        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                        "QT_QPA_PLATFORM=offscreen", "KAVREL_DEBUG=1", "PATH=/usr/bin:/bin"};
        // Sanitizer builds: the program runs with the test's own sanitizer settings.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
        std::vector<char*> envp;
        // envp points into the strings of env, so env must stay alive until posix_spawn has run.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = KAVREL_BINARY_DIR "/bin/kavrel";
        std::string option = "--simulate";
        char* argv[] = {program.data(), option.data(), nullptr};
        int err[2];
        // With O_CLOEXEC neither pipe end survives the exec. Only the dup2 copy on descriptor 2
        // does, so the program's standard error is the pipe. When pipe2 fails, pid_ stays -1 and
        // the test's ASSERT_GT stops the case.
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        stderr_ = err[0];
    }
    ~SimulatedProgram() {
        // When waitExit has not reaped the program, it is killed and reaped here, so no child
        // outlives the test object.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stderr_ >= 0) ::close(stderr_);
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // Reads diagnostics until a line starts with `prefix`; that line, or empty after the deadline.
    std::string waitLine(const std::string& prefix, std::chrono::milliseconds deadline = 15s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            std::size_t nl;
            // buffer_ keeps an incomplete last line for the next read. Complete lines that do not
            // start with the prefix are dropped, so a later call never sees them.
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            // The remaining time is computed again on each turn, so poll never waits past the
            // deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{stderr_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char buf[4096];
            const ssize_t n = ::read(stderr_, buf, sizeof buf);
            // End of file, with no writer left, or a read error ends the search with an empty
            // line.
            if (n <= 0) return {};
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // The exit status once the program ended, -1 when it is still running after the deadline.
    int waitExit(std::chrono::milliseconds deadline = 10s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Clearing pid_ stops the destructor from signalling or waiting on a reaped pid.
                // The raw status is returned for WIFEXITED and WEXITSTATUS.
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    pid_t pid() const { return pid_; }

private:
    fs::path home_;
    pid_t pid_ = -1;
    int stderr_ = -1;
    std::string buffer_;
};

TEST(SimulateProcessTest, TheEmulatorLivesAndEndsWithTheProgram) {
    struct Case {
        int signal;
        bool cleanExit; // the program shuts down itself and removes the device folder
    };
    // After SIGTERM the program must exit with 0 and remove the device folder itself. After
    // SIGKILL it cannot, yet in both cases the emulator must end and its socket disappear.
    for (const Case c : {Case{SIGTERM, true}, Case{SIGKILL, false}}) {
        SCOPED_TRACE(c.signal);
        SimulatedProgram program;
        ASSERT_GT(program.pid(), 0);
        const std::string started = program.waitLine("simulate: kavrel-devsim ");
        ASSERT_FALSE(started.empty());
        int emulator = 0;
        char folder[512] = {};
        // The line is expected in the form "simulate: kavrel-devsim <pid> serves <folder>". The
        // width 511 leaves room for the terminator in the 512-byte folder buffer.
        ASSERT_EQ(std::sscanf(started.c_str(), "simulate: kavrel-devsim %d serves %511s", &emulator, folder), 2);
        EXPECT_TRUE(fs::exists(fs::path(folder) / "mouse.sock"));

        // The mouse is detected in the first cycle: its stored profile is selected and the
        // window is woken (the wake handler's line).
        EXPECT_FALSE(program.waitLine("ms_device_profile_combo").empty());
        EXPECT_FALSE(program.waitLine("软件标示 ").empty());

        ASSERT_EQ(::kill(program.pid(), c.signal), 0);
        const int status = program.waitExit();
        ASSERT_NE(status, -1);
        if (c.cleanExit) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_FALSE(fs::exists(folder));
        }
        bool ended = false;
        // The loop polls up to 500 times, 10 ms apart, which gives the emulator about 5 s to end.
        for (int i = 0; i < 500 && !(ended = processEnded(emulator)); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(ended);
        EXPECT_FALSE(fs::exists(fs::path(folder) / "mouse.sock"));
    }
}

} // namespace
