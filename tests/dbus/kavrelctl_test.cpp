// kavrelctl against the running program: kavrel as its own process (offscreen, a private HOME)
// with the emulated mouse and keyboard, on a private session bus from dbus-run-session, and a
// private X server for the program links. Each command's effect is checked in the profile files
// and at the emulator, each refusal by its exit status, its error and an unchanged data folder.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../device/devsim.h"
#include "../platform/input/xvfb.h"
#include "kavrel/mouse/records.h"
#include "kavrel/os/ini.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string kCtl = KAVREL_BINARY_DIR "/bin/kavrelctl";
const std::string kProgram = KAVREL_BINARY_DIR "/bin/kavrel";
const std::string kWindowHelper = KAVREL_BINARY_DIR "/bin/kavrel_test_xwindow";

struct Result {
    int status = -1;
    std::string out, err;
};

// Reads until end of file or a read error and returns whatever arrived; it blocks until every
// writer of the pipe has closed it, so on a child's pipe it returns only once the child has exited
// or closed that stream.
std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// A child process with its own environment; stdout and stderr kept in pipes.
class Child {
public:
    // If any pipe cannot be made, the constructor returns with pid_ still -1 and no descriptors
    // kept, so wait and stop see no child. The parent's pipe ends are O_CLOEXEC so they close in
    // the child on exec, while dup2 clears that flag on descriptors 0, 1 and 2.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // execve takes char* arrays; the strings belong to argv and env, which outlive the
            // call. argv[0] must be a full path, since execve does no PATH lookup, and the child
            // sees only the variables in env.
            std::vector<char*> a, e;
            for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
            e.push_back(nullptr);
            ::execve(a[0], a.data(), e.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent keeps the write end of the child's stdin and the read ends of its stdout and
        // stderr.
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    // stop comes first so the child is gone (and stdin closed) before the read ends are closed.
    ~Child() {
        stop();
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    // closeInput comes first so a child that reads stdin, like the window helper, sees end of file
    // and can finish. The status follows the shell's convention: exit(2) gives 2, while a child
    // ended by SIGTERM (15) gives 143.
    Result wait() {
        closeInput();
        Result r;
        // Both pipes drained before the wait: a full pipe would block the child.
        std::thread t([&] { r.err = readAll(err_); });
        r.out = readAll(out_);
        t.join();
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return r;
    }
    // The next line of stdout (or of stderr with fromErr), empty after the deadline.
    std::string line(bool fromErr, std::chrono::milliseconds deadline = 10s) {
        std::string& buf = fromErr ? errBuf_ : outBuf_;
        const int fd = fromErr ? err_ : out_;
        const auto end = std::chrono::steady_clock::now() + deadline;
        // A complete line already buffered is returned without touching the pipe; bytes past it
        // stay in the buffer for the next call.
        for (;;) {
            if (auto nl = buf.find('\n'); nl != std::string::npos) {
                std::string l = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                return l;
            }
            // The time left is worked out again on each pass, so the deadline bounds the whole
            // call, not each read.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            // A timeout, a poll error or end of file all return an empty string, the same as an
            // empty line would.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char b[4096];
            const ssize_t n = ::read(fd, b, sizeof b);
            if (n <= 0) return {};
            buf.append(b, static_cast<std::size_t>(n));
        }
    }
    // Standard input stays open until then (the window helper lives until it closes).
    void closeInput() {
        // Setting in_ to -1 makes a second call harmless; stop and wait both call it.
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    void stop() {
        closeInput();
        // The guard also keeps kill from being given 0 or -1, which would signal the whole process
        // group or every process.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // Gives the child up to 300 polls of 10 ms, about 3 s, to exit after SIGTERM. Reaping it
        // here makes the kill(pid_, 0) probe fail, so SIGKILL goes only to a child still running.
        for (int i = 0; i < 300 && ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++i) std::this_thread::sleep_for(10ms);
        if (::kill(pid_, 0) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    // Bytes read past the last line that line() returned, one buffer per stream.
    std::string outBuf_, errBuf_;
};

// A missing or unreadable file gives an empty vector.
Bytes fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under the folders with its bytes.
std::map<std::string, Bytes> snapshot(const std::vector<fs::path>& roots) {
    // Keyed by full path in a std::map, so two snapshots compare equal only when they hold the
    // same files with the same bytes. The iterator throws if a root folder does not exist.
    std::map<std::string, Bytes> m;
    for (const auto& root : roots)
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) m[e.path().string()] = fileBytes(e.path());
    return m;
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    // A range past the end gives an empty vector, not an exception. For example, a 100-byte file
    // sliced at 528 for 54 bytes gives {}, so comparisons against a file not yet written simply
    // stay unequal.
    if (at + n > b.size()) return {};
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Profile files: a 16-byte header, then the body; a mouse device-settings body keeps the
// 54 settings bytes behind its 512-byte key block.
constexpr std::size_t kHeader = 16;
// 16 + 512 = 528, so the settings are bytes 528 to 581 of the file, and byte 582 follows them.
constexpr std::size_t kMouseSettingsInDeviceFile = kHeader + 512;

// One program process, emulator, bus and X server serve every test in the suite, so the tests
// share state. Profiles added or selected in one test are still there in the next, and the last
// test stops the program.
class KavrelctlTest : public ::testing::Test {
protected:
    // Built once before the first test and deleted after the last, so the program starts only once
    // per suite run.
    static void SetUpTestSuite() { shared_ = new Shared; }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }

    // Members are built in declaration order, so the X server and emulator exist before the
    // constructor body reads x.display() and sim.dir() into env.
    struct Shared {
        kavrel::test::Xvfb x;
        kavrel::testing::Devsim sim{{"--device", "mouse", "--device", "keyboard"}};
        fs::path home = kavrel::testing::makeTempDir("kavrelctl-home");
        std::unique_ptr<Child> bus;
        std::unique_ptr<Child> program;
        std::vector<std::string> env;

        Shared() {
            // The runtime folder is made owner-only, as the XDG base directory rules require of
            // XDG_RUNTIME_DIR.
            fs::create_directories(home / "run");
            fs::permissions(home / "run", fs::perms::owner_all);
            // The private bus lives as long as its session's child.
            bus = std::make_unique<Child>(
                std::vector<std::string>{"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c",
                                         "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 100000"},
                std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.string()});
            // The shell's first stdout line is the bus address; it is empty if nothing arrives
            // within line()'s default 10 s.
            const std::string address = bus->line(false);
            env = {"HOME=" + home.string(),
                   "XDG_RUNTIME_DIR=" + (home / "run").string(),
                   "XDG_CONFIG_HOME=" + (home / "config").string(),
                   "KAVREL_VHID_DIR=" + sim.dir().string(),
                   "KAVREL_POINTER_BACKEND=none",
                   "KAVREL_DEBUG=1",
                   "QT_QPA_PLATFORM=offscreen",
                   "DISPLAY=" + x.display(),
                   "DBUS_SESSION_BUS_ADDRESS=" + address,
                   "PATH=/usr/bin:/bin"};
            // The child gets only this environment, so sanitizer settings from the test run are
            // passed through by hand.
            for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
                if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
            program = std::make_unique<Child>(std::vector<std::string>{kProgram}, env);
        }
        // The program and then the bus are stopped explicitly, before the X server and emulator
        // members are destroyed, and only then is the private home removed. Errors are ignored.
        ~Shared() {
            program.reset();
            bus.reset();
            std::error_code ec;
            fs::remove_all(home, ec);
        }
    };

    // Runs kavrelctl with the suite's environment and waits for it to exit, returning its status
    // and both outputs.
    static Result ctl(std::vector<std::string> args) {
        args.insert(args.begin(), kCtl);
        return Child(args, shared_->env).wait();
    }
    static fs::path data() { return shared_->home / "Documents" / "Drovik Morv TZ814"; }
    static kavrel::testing::Devsim& sim() { return shared_->sim; }

    // Runs before every test. Only the first test usually waits here; the 30 s allows for the
    // program's start-up read.
    void SetUp() override {
        ASSERT_FALSE(shared_->x.display().empty()) << "Xvfb did not start";
        // The program is up once it has read the mouse it serves (its information block).
        ASSERT_TRUE(waitFor([] {
            // An information block that begins with zeros means the program has not yet read the
            // mouse, so the wait goes on.
            const std::string out = ctl({"--json", "devices"}).out;
            return out.find("\"information\":\"") != std::string::npos &&
                   out.find("\"information\":\"0000000000") == std::string::npos;
        }, 30s)) << ctl({"devices"}).err;
    }

    // Polls every 50 ms, then checks once more after the deadline, so a condition that becomes
    // true at the very end still passes.
    static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 5s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return pred();
    }

    // The emulated mouse's live settings (record 0, as the settings write puts them there).
    static Bytes mouseSettingsAtDevice() { return slice(sim().memory("mouse", "records"), 0, 54); }
    // Empty when the profile file is missing or too short, so a waitFor comparing it with the
    // device keeps waiting.
    static Bytes mouseSettingsInFile(const std::string& name) {
        return slice(fileBytes(data() / "ms" / (name + ".config")), kMouseSettingsInDeviceFile, 54);
    }
    // Gives "" when the section or key is missing.
    static std::string catalogue(const char* section, const char* key) {
        return kavrel::os::readProfileString(data() / "ms" / "msProfile.ini", section, key, "");
    }

    // Null outside the suite; the tests and SetUp use it only between SetUpTestSuite and
    // TearDownTestSuite.
    static Shared* shared_;
};

KavrelctlTest::Shared* KavrelctlTest::shared_ = nullptr;

TEST_F(KavrelctlTest, DevicesShowConnectionsAndTheMouseInformationBlock) {
    // The information block is the one the program's full read took from the mouse.
    const Result text = ctl({"devices"});
    // The text form names both products with the digits 7643 and 6556; the pad is not emulated, so
    // it shows as not connected.
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("keyboard: connected, product 6556"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("mouse: connected, product 7643"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("pad: not connected"), std::string::npos) << text.out;

    const Result json = ctl({"--json", "devices"});
    ASSERT_EQ(json.status, 0);
    std::ostringstream hex;
    // Each byte becomes two lowercase hex digits, with a leading zero below 16; for example 0x0a
    // becomes "0a".
    for (auto b : sim().memory("mouse", "info")) hex << std::hex << (b < 16 ? "0" : "") << int(b);
    // The first 66 digits are the block's first 33 bytes. The closing quote requires the JSON
    // string to be exactly that long.
    EXPECT_NE(json.out.find("\"information\":\"" + hex.str().substr(0, 66) + "\""), std::string::npos)
        << json.out << "\n" << hex.str();
    // The JSON gives the same id as a decimal number: 0x7643 is 30275.
    EXPECT_NE(json.out.find("\"product_id\":30275"), std::string::npos) << json.out; // 0x7643
}

TEST_F(KavrelctlTest, ProfileOperationsKeepListFilesAndMouseInStep) {
    // add: a new entry from the factory file, selected and sent to the mouse
    Result r = ctl({"profile", "add", "mouse", "device"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The command prints the new profile's name on its first stdout line.
    const std::string added = r.out.substr(0, r.out.find('\n'));
    ASSERT_FALSE(added.empty());
    EXPECT_TRUE(fs::exists(data() / "ms" / (added + ".config")));

    // a DPI edit lands in the selected file and at the mouse
    ASSERT_EQ(ctl({"dpi", "level", "3", "2000"}).status, 0);
    // The settings reach the file and the mouse asynchronously, so the test waits until the two
    // agree.
    ASSERT_TRUE(waitFor([&] { return mouseSettingsAtDevice() == mouseSettingsInFile(added); }));
    kavrel::mouse::MouseSettings s;
    const Bytes live = mouseSettingsInFile(added);
    std::copy(live.begin(), live.end(), s.bytes.begin());
    // 2000 is stored as 40, that is 2000 / 50, matching the multiple-of-50 rule enforced among the
    // refusals below.
    EXPECT_EQ(s.dpi(3), 40);

    // rename: the file moves with its bytes, the catalogue names it
    const Bytes before = fileBytes(data() / "ms" / (added + ".config"));
    ASSERT_EQ(ctl({"profile", "rename", "mouse", "device", added, "Arena Fast"}).status, 0);
    EXPECT_FALSE(fs::exists(data() / "ms" / (added + ".config")));
    // A rename keeps every byte, header included.
    EXPECT_EQ(fileBytes(data() / "ms" / "Arena Fast.config"), before);

    // export, then import: the exported file is the profile byte for byte, the import a new entry
    const fs::path exported = shared_->home / "arena.config";
    ASSERT_EQ(ctl({"profile", "export", "mouse", "device", exported.string(), "Arena Fast"}).status, 0);
    // An export copies the whole file, header included.
    EXPECT_EQ(fileBytes(exported), before);
    r = ctl({"profile", "import", "mouse", "device", exported.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string imported = r.out.substr(0, r.out.find('\n'));
    // The header is left out of this comparison; 600 body bytes cover the key block, the settings
    // and what follows them.
    EXPECT_EQ(slice(fileBytes(data() / "ms" / (imported + ".config")), kHeader, 600), slice(before, kHeader, 600));

    // select another profile: its settings reach the mouse (command 6 at address 0)
    ASSERT_EQ(ctl({"profile", "select", "mouse", "device", "profile1"}).status, 0);
    // Selecting a profile sends its settings to the mouse, so the wait ends when the device record
    // matches profile1's file.
    ASSERT_TRUE(waitFor([&] { return mouseSettingsAtDevice() == mouseSettingsInFile("profile1"); }));
    const auto frames = sim().frames("mouse");
    bool sent = false;
    for (const auto& f : frames)
        if (f.out.size() >= 8 + 54 && f.out[3] == 0x06 && f.out[5] == 0 && f.out[6] == 0 && slice(f.out, 8, 54) == mouseSettingsInFile("profile1")) sent = true;
    EXPECT_TRUE(sent);
    // profile1 is the first catalogue entry, so selecting it stores index "0".
    EXPECT_EQ(catalogue("PROFILEDEVICESELECT", "select"), "0");

    // list: names in order, the selected one marked
    r = ctl({"profile", "list", "mouse", "device"});
    // Entries keep catalogue order: the renamed profile stays where it was added. The selected one
    // is marked with "* " and the others are indented by two spaces.
    EXPECT_EQ(r.out, "* profile1\n  Arena Fast\n  " + imported + "\n");

    // copy and delete: the copy's file holds the same body; the deleted file goes
    r = ctl({"profile", "copy", "mouse", "device", "Arena Fast"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Arena Fast copy\n");
    EXPECT_EQ(slice(fileBytes(data() / "ms" / "Arena Fast copy.config"), kHeader, 600), slice(before, kHeader, 600));
    // Deleting these three leaves profile1, the one the earlier refusal tests expect to be the
    // last profile.
    for (const std::string& name : {std::string("Arena Fast copy"), imported, std::string("Arena Fast")})
        ASSERT_EQ(ctl({"profile", "delete", "mouse", "device", name}).status, 0) << name;
    EXPECT_FALSE(fs::exists(data() / "ms" / "Arena Fast.config"));
    EXPECT_EQ(ctl({"--json", "profile", "list", "mouse", "device"}).out,
              "[{\"name\":\"profile1\",\"program\":\"\",\"selected\":true}]\n");
}

TEST_F(KavrelctlTest, DpiPageSettingsReachTheFileAndTheMouse) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"dpi", "colour", "2", "#102030"},
                                                                  {"dpi", "rate", "1000"},
                                                                  {"dpi", "lift", "middle"},
                                                                  {"dpi", "line", "on"},
                                                                  {"dpi", "wheel", "9"}})
        ASSERT_EQ(ctl(args).status, 0) << args[1];
    const std::string selected = "profile1";
    // "line on" is the last command sent, so a line-adjust value of 1 in the file, with the device
    // matching the file, means every setting has arrived. The size check skips the file before it
    // has been written.
    ASSERT_TRUE(waitFor([&] {
        const Bytes b = mouseSettingsInFile(selected);
        kavrel::mouse::MouseSettings s;
        if (b.size() != 54) return false;
        std::copy(b.begin(), b.end(), s.bytes.begin());
        return s.lineAdjust() == 1 && mouseSettingsAtDevice() == b;
    }));
    kavrel::mouse::MouseSettings s;
    const Bytes b = mouseSettingsInFile(selected);
    std::copy(b.begin(), b.end(), s.bytes.begin());
    // The test expects these stored values: 1000 Hz as 3, and "middle" as 1.
    EXPECT_EQ(s.dpiColor(2), (kavrel::mouse::RgbColor{0x10, 0x20, 0x30}));
    EXPECT_EQ(s.reportRate(), 3);
    EXPECT_EQ(s.liftOff(), 1);
    // The wheel lines value sits at byte 582, just after the 54 settings bytes, so it is outside
    // what is compared with the device.
    EXPECT_EQ(fileBytes(data() / "ms" / "profile1.config").at(kMouseSettingsInDeviceFile + 54), 9); // wheel lines

    // The JSON reports the values in the units the commands took, not as stored bytes.
    const Result json = ctl({"--json", "dpi"});
    EXPECT_NE(json.out.find("\"report_rate\":1000"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"#102030\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"lift_off\":\"middle\""), std::string::npos) << json.out;
}

TEST_F(KavrelctlTest, LightingSettingsReachTheFileAndTheMouse) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"lighting", "mouse", "mode", "5"},
                                                                  {"lighting", "mouse", "colour", "#123456"},
                                                                  {"lighting", "mouse", "brightness", "2"}})
        ASSERT_EQ(ctl(args).status, 0) << args[2] << ctl(args).err;
    ASSERT_TRUE(waitFor([&] {
        // The lighting file's body starts after the 16-byte header. The test checks body byte 1
        // for mode 5, byte 2 for brightness 2, and bytes 6 to 8 for the colour 12 34 56.
        const Bytes file = slice(fileBytes(data() / "ms" / "profile1.led"), kHeader, 9);
        return file.size() == 9 && file[1] == 5 && file[2] == 2 && file[6] == 0x12 && file[7] == 0x34 && file[8] == 0x56 &&
               slice(mouseSettingsAtDevice(), 1, 8) == slice(file, 1, 8);
    })) << ctl({"--json", "lighting", "mouse"}).out;
    const Result json = ctl({"--json", "lighting", "mouse"});
    EXPECT_NE(json.out.find("\"colour\":\"#123456\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"mode\":5"), std::string::npos) << json.out;

    // A setting the mode leaves unused is refused as its disabled control would be.
    const Result refused = ctl({"lighting", "mouse", "speed", "1"});
    // Exit 1 means the program refused the call, and its error name is shown.
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("Error.NotAvailable"), std::string::npos) << refused.err;
    // Out-of-range values and unknown devices give exit 2, bad usage, without a call being made.
    EXPECT_EQ(ctl({"lighting", "mouse", "brightness", "5"}).status, 2);
    EXPECT_EQ(ctl({"lighting", "lamp", "brightness", "1"}).status, 2);
}

TEST_F(KavrelctlTest, ImportedKeysReachTheMouseOnWriteKeys) {
    // A key profile with the second and third keys' functions swapped, imported over the selected one.
    const fs::path file = shared_->home / "swapped.pro";
    // Without a name, the export takes the selected key profile.
    ASSERT_EQ(ctl({"profile", "export", "mouse", "key", file.string()}).status, 0);
    Bytes swapped = fileBytes(file);
    // A key profile file is the 16-byte header plus a 512-byte body.
    ASSERT_EQ(swapped.size(), kHeader + 512);
    // Swaps body bytes 3 to 5 with body bytes 6 to 8, which are file offsets 19 to 21 and 22 to
    // 24.
    std::swap_ranges(swapped.begin() + kHeader + 3, swapped.begin() + kHeader + 6, swapped.begin() + kHeader + 6);
    // If the two keys were equal the swap would change nothing and the test would prove nothing.
    ASSERT_NE(swapped, fileBytes(file));
    // The temporary stream flushes and closes at the end of this statement, before the import
    // reads the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(swapped.data()), static_cast<std::streamsize>(swapped.size()));
    ASSERT_EQ(ctl({"profile", "import", "mouse", "key", file.string()}).status, 0);
    // Importing over the selected key profile replaces profile1.pro byte for byte, header
    // included.
    EXPECT_EQ(fileBytes(data() / "ms" / "profile1.pro"), swapped);

    const Result r = ctl({"write-keys", "mouse"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The current slot's block at the mouse is the imported body.
    EXPECT_EQ(slice(sim().memory("mouse", "keyBlocks"), 0, 126), slice(swapped, kHeader, 126));
}

TEST_F(KavrelctlTest, RefusalsTellTheirStatusAndErrorAndChangeNothing) {
    // The mouse and pad folders: the refusals are theirs (the keyboard's start-up read saves
    // its own files at a time of its own). Taken once they are still.
    const auto folders = [] { return snapshot({data() / "ms", data() / "mp"}); };
    auto folder = folders();
    // Waits for five unchanged snapshots in a row, 300 ms apart, trying at most 60 times (about 18
    // s). The test goes on even if the folders never settle.
    for (int still = 0, i = 0; still < 5 && i < 60; ++i) {
        std::this_thread::sleep_for(300ms);
        auto again = folders();
        still = again == folder ? still + 1 : 0;
        folder = std::move(again);
    }
    // Never created, so the import below has no file to read.
    const fs::path missing = shared_->home / "missing.config";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error; // in the error output
    };
    // As the help text states, status 2 is bad usage caught by kavrelctl itself, and status 1 is a
    // refusal by the program, which carries an error name.
    const Case cases[] = {
        {{"profile", "select", "dog", "device", "profile1"}, 2, "Unknown device \"dog\""},
        {{"profile", "select", "mouse", "colour", "profile1"}, 2, "Unknown profile kind"},
        {{"profile", "list", "pad", "device"}, 2, "keeps no device profiles"},
        {{"profile", "select", "mouse", "device", "nobody"}, 1, "Error.NoSuchProfile"},
        {{"profile", "rename", "mouse", "device", "profile1", "a/b"}, 1, "Error.BadName"},
        {{"profile", "rename", "mouse", "device", "profile1", " padded"}, 1, "Error.BadName"},
        {{"profile", "rename", "mouse", "device", "profile1", "PROFILE1"}, 1, "A profile with this name already exists."},
        {{"profile", "delete", "mouse", "device", "profile1"}, 1, "The last profile cannot be deleted. (io.kavrel.Kavrel1.Error.LastProfile)"},
        {{"profile", "import", "mouse", "device", missing.string()}, 2, "No readable file"},
        {{"profile", "export", "mouse", "device", (shared_->home / "no" / "x.config").string()}, 2, "folder does not exist"},
        {{"dpi", "level", "8", "800"}, 2, "DPI level 8"},
        {{"dpi", "level", "1", "825"}, 2, "not a multiple of 50"},
        {{"dpi", "level", "1", "16050"}, 2, "from 50 to 16000"},
        {{"dpi", "colour", "1", "red"}, 2, "is not #RRGGBB"},
        {{"dpi", "rate", "300"}, 2, "Report rate 300"},
        {{"dpi", "lift", "sideways"}, 2, "low, middle or high"},
        {{"dpi", "pointer", "7"}, 2, "even number"},
        {{"dpi", "wheel", "0"}, 2, "Wheel lines 0"},
        {{"dpi", "onboard", "5"}, 2, "0 to 4"},
        {{"write-keys", "pad"}, 2, "keyboard or mouse"},
        {{"dpi", "level", "one", "800"}, 2, "is not a number"},
        {{"profile", "select", "mouse", "device"}, 2, "wrong number of arguments"},
        {{"profile", "fly", "mouse", "device"}, 2, "unknown profile operation"},
        {{"teleport"}, 2, "unknown command"},
        {{}, 2, "a command is needed"},
    };
    for (const Case& c : cases) {
        const Result r = ctl(c.args);
        std::string line;
        // The arguments joined with spaces, to name a failing case in the messages.
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << line << r.err;
    }
    // JSON errors name the error for scripts.
    const Result json = ctl({"--json", "profile", "delete", "mouse", "device", "profile1"});
    // In JSON mode the error goes to stderr as one object line holding the error name and its
    // message.
    EXPECT_EQ(json.err, "{\"error\":\"io.kavrel.Kavrel1.Error.LastProfile\",\"message\":\"The last profile cannot be deleted.\"}\n");
    const auto after = folders();
    // Equal counts, with every earlier file found unchanged, mean no file was added, removed or
    // altered.
    EXPECT_EQ(after.size(), folder.size());
    for (const auto& [path, bytes] : folder) {
        const auto it = after.find(path);
        EXPECT_TRUE(it != after.end() && it->second == bytes) << path << " changed";
    }
}

TEST_F(KavrelctlTest, TheInstalledInterfaceFileIsWhatTheProgramServes) {
    // Asks the running program over the private bus for its introspection XML, printed as plain
    // text.
    const Result r = Child({"/usr/bin/dbus-send", "--session", "--print-reply=literal", "--dest=io.kavrel.Kavrel1",
                            "/io/kavrel/Kavrel1", "org.freedesktop.DBus.Introspectable.Introspect"},
                           shared_->env)
                         .wait();
    ASSERT_EQ(r.status, 0) << r.err;
    // Takes the text from the opening interface tag up to the first closing tag after it, with
    // spaces and newlines removed so layout does not count. It gives "" when either tag is
    // missing.
    const auto iface = [](const std::string& xml) {
        const auto a = xml.find("<interface name=\"io.kavrel.Kavrel1\">");
        const auto b = xml.find("</interface>", a);
        std::string s = a == std::string::npos || b == std::string::npos ? std::string() : xml.substr(a, b - a);
        std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
        return s;
    };
    std::ifstream in(KAVREL_SOURCE_DIR "/dbus/io.kavrel.Kavrel1.xml");
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards against both sides being empty, which would compare equal.
    EXPECT_FALSE(iface(file).empty());
    EXPECT_EQ(iface(r.out), iface(file));
}

TEST_F(KavrelctlTest, HelpForEachCommand) {
    for (const char* c : {"devices", "profile", "dpi", "lighting", "write-keys", "watch"}) {
        const Result r = ctl({c, "--help"});
        EXPECT_EQ(r.status, 0) << c;
        // rfind with position 0 matches only at the start, so this checks that the output begins
        // with the usage line.
        EXPECT_EQ(r.out.rfind(std::string("Usage: kavrelctl [--json] ") + c, 0), 0u) << r.out;
    }
    const Result all = ctl({"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("Exit status: 0 done, 1 refused by Kavrel, 2 bad usage, 3 Kavrel is not running."), std::string::npos);
}

// Which window a window manager says is active, as it stores it.
void activate(Display* d, unsigned long window) {
    // Format 32 property data is passed to Xlib as an array of long, which is why the window is an
    // unsigned long.
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window), 1);
    // Flushes the change to the server and waits for it, so the program can see it before the test
    // reads watch's output.
    XSync(d, False);
}

TEST_F(KavrelctlTest, WatchPrintsALinkSwitchAndCallsAndDevices) {
    // Adds a second key profile, profile2, then makes profile1 current so that switching to
    // profile2 can be seen.
    ASSERT_EQ(ctl({"profile", "add", "mouse", "key"}).status, 0);
    ASSERT_EQ(ctl({"profile", "select", "mouse", "key", "profile1"}).status, 0);
    const std::string list = ctl({"profile", "list", "mouse", "key"}).out;
    ASSERT_EQ(list, "* profile1\n  profile2\n");

    Child watch({kCtl, "watch"}, shared_->env);
    // watch prints "watching" on stderr once it is listening, so later events are not missed.
    ASSERT_EQ(watch.line(true), "watching");

    // A program linked to profile2 comes in front: the watcher switches, watch prints it.
    Child window({kWindowHelper}, shared_->env);
    // The helper prints its window id on stdout first, then waits until its stdin closes.
    const unsigned long id = std::stoul(window.line(false));
    const fs::path cat = data() / "ms" / "msProfile.ini";
    // These entries in the catalogue file tie the helper's path to a key profile, written to the
    // file directly.
    kavrel::os::writeProfileString(cat, "PROFILELIKEEXE", "1", "1");
    kavrel::os::writeProfileString(cat, "PROCESS", "1", kWindowHelper);
    activate(shared_->x.connection(), id);
    EXPECT_EQ(watch.line(false), "profile mouse key profile2");
    // With no active window the watcher goes back to the profile that was selected before.
    activate(shared_->x.connection(), 0);
    EXPECT_EQ(watch.line(false), "profile mouse key profile1");
    window.stop();

    // A call is announced the same way; so is the mouse going and coming back.
    ASSERT_EQ(ctl({"profile", "select", "mouse", "key", "profile2"}).status, 0);
    // A select made through kavrelctl is announced in the same form as a switch by the watcher.
    EXPECT_EQ(watch.line(false), "profile mouse key profile2");
    ASSERT_TRUE(sim().command("unplug mouse"));
    EXPECT_EQ(watch.line(false), "device mouse disconnected");
    ASSERT_TRUE(sim().command("plug mouse"));
    // The stored device profile is applied to the mouse again, announced as well.
    std::vector<std::string> lines = {watch.line(false), watch.line(false)};
    // The two lines may come in either order, so they are sorted before the comparison.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"device mouse connected", "profile mouse device profile1"}));
}

// Stopping the program ends it for the rest of the suite, so this test must run after the others.
TEST_F(KavrelctlTest, WithoutTheProgramEveryCommandSaysSo) {
    // Last: the program ends; commands then exit with 3.
    shared_->program->stop();
    // watch is included too: it reports the missing program and exits instead of waiting.
    for (const auto& args : std::vector<std::vector<std::string>>{{"devices"}, {"profile", "list", "mouse", "device"}, {"watch"}}) {
        const Result r = ctl(args);
        EXPECT_EQ(r.status, 3) << args[0];
        EXPECT_NE(r.err.find("Kavrel is not running"), std::string::npos) << r.err;
    }
}

} // namespace
