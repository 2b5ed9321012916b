// Latency of a scripted profile switch: kavrelctl profile select started as a process, until the
// emulated mouse answers the settings write (command 6). kavrel runs as its own process with the
// emulator, on a private session bus; this program listens on its own connection to the mouse,
// which receives every answer the mouse sends. Prints the median, p90 and max.
//   kavrel_ctl_select_bench [switches]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../tests/device/devsim.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The full path is needed because posix_spawn does not search PATH.
const std::string kCtl = KAVREL_BINARY_DIR "/bin/kavrelctl";

// Environment for every spawned child once it is filled in; while it is empty, children inherit
// this process's environment. It is filled only after the bus has started, so the bus itself
// inherits ours.
std::vector<std::string> g_env;

// Sends standard output to outFd when one is given, otherwise to /dev/null when quiet; sends
// standard error to /dev/null when quiet. argv[0] must be a full path.
pid_t spawn(const std::vector<std::string>& argv, int outFd = -1, bool quiet = true) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    else if (quiet) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : g_env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    ::posix_spawn(&pid, a[0], &fa, nullptr, a.data(), g_env.empty() ? environ : e.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs the command to completion and returns its exit status. It returns -1 if the pipe cannot be
// made or the child does not exit normally; the child's output goes into *out when out is given.
int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(argv, p[1]);
    ::close(p[1]);
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (out) *out = s;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 switches; no latency is then collected, and the run ends with
    // status 1.
    const int switches = argc > 1 ? std::atoi(argv[1]) : 40;
    const fs::path home = kavrel::testing::makeTempDir("ctlbench");
    fs::create_directories(home / "run");
    // The runtime directory is restricted to its owner (0700), as XDG_RUNTIME_DIR requires.
    fs::permissions(home / "run", fs::perms::owner_all);
    kavrel::testing::Devsim sim({"--device", "mouse"});
    if (!sim.ready()) return 1;

    // The private bus: dbus-run-session around a child that prints the address and waits.
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return 1;
    // The shell prints the bus address and then replaces itself with sleep, which keeps the
    // session bus up until finish kills it.
    const pid_t bus = spawn({"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 100000"}, p[1]);
    ::close(p[1]);
    std::string address;
    for (char c; ::read(p[0], &c, 1) == 1 && c != '\n';) address += c;
    ::close(p[0]);
    g_env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
             "XDG_CONFIG_HOME=" + (home / "config").string(), "KAVREL_VHID_DIR=" + sim.dir().string(),
             "KAVREL_POINTER_BACKEND=none", "QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=" + address,
             "PATH=/usr/bin:/bin"};
    const pid_t program = spawn({KAVREL_BINARY_DIR "/bin/kavrel"});
    // Stops kavrel first and then the bus, reaps both, removes the temporary home, and passes the
    // given status through.
    auto finish = [&](int status) {
        ::kill(program, SIGTERM);
        ::waitpid(program, nullptr, 0);
        ::kill(bus, SIGTERM);
        ::waitpid(bus, nullptr, 0);
        std::error_code ec;
        fs::remove_all(home, ec);
        return status;
    };

    // Up once the mouse's full read is done (its information block is known).
    std::string out;
    const auto deadline = Clock::now() + 30s;
    // Waits up to 30 s for a devices listing that succeeds and has an information block that is
    // not all zeros. After the deadline it moves on, and the profile add below then detects a
    // program that has not come up.
    while (Clock::now() < deadline &&
           (run({kCtl, "--json", "devices"}, &out) != 0 || out.find("\"information\":\"0000000000") != std::string::npos ||
            out.find("\"information\"") == std::string::npos))
        std::this_thread::sleep_for(100ms);
    if (run({kCtl, "profile", "add", "mouse", "device"}) != 0) {
        std::fprintf(stderr, "kavrel did not answer\n");
        return finish(1);
    }
    std::this_thread::sleep_for(500ms);

    // A connection of our own to the mouse: every answer it sends arrives here too.
    const int sock = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (sim.dir() / "mouse.sock").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("connect");
        return finish(1);
    }
    // Discards, without blocking, any answers still queued from earlier traffic, so the next match
    // can only come from the new switch.
    auto drain = [&] {
        unsigned char buf[128];
        while (::recv(sock, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    };

    std::vector<double> latency, whole;
    for (int i = 0; i < switches; ++i) {
        std::this_thread::sleep_for(300ms); // the write-back of the previous switch has passed
        drain();
        // Alternating between the two profiles makes every switch a real change of selection.
        const std::string target = i % 2 ? "profile2" : "profile1";
        const auto t0 = Clock::now();
        const pid_t ctl = spawn({kCtl, "profile", "select", "mouse", "device", target});
        bool seen = false;
        Clock::time_point t1;
        while (!seen && Clock::now() - t0 < 3s) {
            pollfd pf{sock, POLLIN, 0};
            if (::poll(&pf, 1, 50) <= 0) continue;
            unsigned char buf[128];
            const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            // 'I', report id 4, then the answer frame: checksum (2), command.
            if (n >= 5 && buf[0] == 'I' && buf[1] == 0x04 && buf[4] == 0x06) {
                // t1 marks the first answer to command 6, which may arrive before kavrelctl has
                // exited.
                t1 = Clock::now();
                seen = true;
            }
        }
        int st = 0;
        ::waitpid(ctl, &st, 0);
        const auto t2 = Clock::now();
        // Only switches that both saw command 6 answered and had kavrelctl exit 0 are counted; any
        // others are reported and dropped.
        if (!seen || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            std::fprintf(stderr, "switch %d: %s, kavrelctl exit %d\n", i, seen ? "kavrelctl failed" : "no command 6",
                         WIFEXITED(st) ? WEXITSTATUS(st) : -1);
            continue;
        }
        latency.push_back(ms(t1 - t0));
        whole.push_back(ms(t2 - t0));
    }
    int command6 = 0;
    // Counts every recorded output frame longer than 4 bytes whose byte 3 is 0x06, across the
    // whole run, setup included.
    for (const auto& f : sim.frames("mouse")) command6 += f.out.size() > 4 && f.out[3] == 0x06;
    std::printf("command 6 frames at the emulator: %d\n", command6);
    if (latency.empty()) return finish(1);
    // Sorts a copy. With 40 samples the median is v[20] and p90 is v[36]; with 5 samples they are
    // v[2] and v[4].
    auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%s, %zu switches: median %.1f ms, p90 %.1f ms, max %.1f ms\n", what, v.size(), v[v.size() / 2],
                    v[std::min(v.size() - 1, v.size() * 9 / 10)], v.back());
    };
    report("kavrelctl profile select -> command 6 answered at the emulated mouse", latency);
    report("kavrelctl profile select, start to exit", whole);
    return finish(0);
}
