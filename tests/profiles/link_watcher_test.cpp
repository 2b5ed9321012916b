// Automatic switching on a private X server: real windows of test processes come to the front
// (the root's _NET_ACTIVE_WINDOW, as a window manager sets it), the watcher thread hands its
// selections to the UI thread, and the mouse on the emulator receives the linked profile.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "../device/devsim.h"
#include "kavrel/desktop/foreground.h"
#include "kavrel/hid/hid.h"
#include "kavrel/os/ini.h"
#include "kavrel/profiles/link_watchers.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/thread.h"
#include "profile_hub.h"
#include "temp_home.h"

// Last: Xlib's macros (Status, Bool, Success) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "../platform/input/xvfb.h"

namespace kavrel::profiles {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kHelper = KAVREL_BINARY_DIR "/bin/kavrel_test_xwindow";

// A test process with one window: its program file, arguments and environment.
class WindowProcess {
public:
    WindowProcess(const fs::path& program, std::vector<std::string> args, std::vector<std::string> env = {}) {
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            for (auto& e : env) ::putenv(e.data());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        toChild_ = in[1];
        char buf[64] = {};
        std::size_t got = 0;
        while (got < sizeof buf - 1) {
            const ssize_t n = ::read(out[0], buf + got, 1);
            if (n <= 0 || buf[got] == '\n') break;
            ++got;
        }
        ::close(out[0]);
        window_ = std::strtoul(buf, nullptr, 10);
    }
    ~WindowProcess() {
        if (toChild_ >= 0) ::close(toChild_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    Window window() const { return window_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    Window window_ = 0;
};

// The window the loop hands its steps to: the UI thread's queue.
class UiWorkerWindow : public WorkerWindow {
public:
    explicit UiWorkerWindow(ui::Hub& hub) : hub_(hub) {}
    DeviceChannel& Channel(DeviceKind d) override { return hub_.channel(d); }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetTimer(int, int) override {}
    unsigned WakeMessage() override { return 0; }
    void RunOnUi(std::function<void()> step) override {
        skin::postToUi([this, step = std::move(step)] {
            if (auto f = std::exchange(beforeNextStep, nullptr)) f();
            step();
        });
    }
    void SelectStoredDeviceProfile(DeviceKind) override {}
    void SetControlVisible(std::string_view, bool) override {}
    void SelectOption(std::string_view) override {}
    void SetControlFocus(std::string_view) override {}
    int OnMouseDetected() override { return 0; }

    // Runs on the UI thread just before the loop's next step: what the user does after the
    // loop has read the catalogue and before its step runs.
    std::function<void()> beforeNextStep;

private:
    ui::Hub& hub_;
};

class LinkWatcherTest : public test::TempHome {
protected:
    static void SetUpTestSuite() { skin::testing::ensureApp(); }

    void SetUp() override {
        TempHome::SetUp();
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        const std::string layout = test::profilePanelsLayout();
        writeAll(root_ / "ops.xml", Bytes(layout.begin(), layout.end()));
        ASSERT_TRUE(window_.create(QString::fromStdString((root_ / "ops.xml").string())));
        window_.hub = &hub_;
        ASSERT_TRUE(skin::testing::showAndWait(window_));
        ui::setHub(&hub_);
    }
    void TearDown() override {
        stopWatcher();
        ui::setHub(nullptr);
        window_.hub = nullptr;
        hid::setRoots({});
        TempHome::TearDown();
    }

    // Program files of their own (copies of the helper), so that each window has its own path.
    fs::path program(const std::string& name) {
        const fs::path p = root_ / "bin" / name;
        fs::create_directories(p.parent_path());
        if (!fs::exists(p)) fs::copy_file(kHelper, p);
        return fs::canonical(p);
    }
    void seed(DeviceKind d, ProfileKind k, int count, const std::vector<std::tuple<int, std::string, std::string>>& links) {
        const auto cat = cataloguePath(d);
        const auto s = catalogueSections(k);
        os::writeProfileString(cat, s.count, kCountKey, std::to_string(count));
        for (int i = 0; i < count; ++i) {
            const std::string name = "p" + std::to_string(i);
            os::writeProfileString(cat, s.name, std::to_string(i), name);
            Bytes body(bodySize(d, k), 0);
            ASSERT_EQ(ReadProfileFile(defaultProfilePath(d, k), body), kProfileRead);
            body[k == ProfileKind::Device ? 512 + 15 : 15] = static_cast<std::uint8_t>(0x10 + i); // a DPI code per profile
            WriteProfileFile(*profileFilePath(d, k, name), body, deviceCode(d));
        }
        for (const auto& [i, flag, path] : links) {
            os::writeProfileString(cat, s.link, std::to_string(i), flag);
            os::writeProfileString(cat, s.process, std::to_string(i), path);
        }
        os::writeProfileString(cat, s.select, kSelectKey, "0");
        auto* combo = window_.find<skin::Combo>(QString::fromStdString(profileComboName(d, k)));
        ASSERT_TRUE(FillProfileList(d, k, *combo, {}));
    }
    // As a window manager stores it (WINDOW), or as tools do (CARDINAL).
    void activate(Window w, Atom type = XA_WINDOW) {
        Display* d = x_.connection();
        const unsigned long id = w;
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), type, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
        XSync(d, False);
    }
    int sel(DeviceKind d, ProfileKind k) {
        return window_.find<skin::Combo>(QString::fromStdString(profileComboName(d, k)))->currentSel();
    }
    int stored(DeviceKind d, ProfileKind k) { return storedSelection(d, k); }
    bool waitFor(const std::function<bool()>& pred) { return skin::testing::waitUntil(pred, 3000); }

    void startWatcher() {
        exit_.reset();
        LinkWatchOptions o;
        o.display = x_.display();
        watcher_ = std::thread([this, o] { RunLinkWatcher(worker_, exit_, o); });
    }
    void stopWatcher() {
        if (!watcher_.joinable()) return;
        exit_.set();
        // The loop may wait for a step of the UI thread: keep it turning until the thread ends.
        std::atomic<bool> done{false};
        std::thread joiner([&] {
            watcher_.join();
            done = true;
        });
        skin::testing::waitUntil([&] { return done.load(); }, 5000);
        joiner.join();
    }

    test::Xvfb x_;
    test::ProfileWindow window_;
    test::TestHub hub_{window_};
    UiWorkerWindow worker_{hub_};
    ExitEvent exit_;
    std::thread watcher_;
};

constexpr auto kMs = DeviceKind::Mouse;
constexpr auto kDev = ProfileKind::Device;
constexpr auto kLed = ProfileKind::Lighting;

TEST_F(LinkWatcherTest, TheLinkedProfileFollowsTheProgramInFront) {
    testing::Devsim sim({"--device", "mouse"});
    ASSERT_TRUE(sim.ready());
    hid::setRoots(hid::virtualOnly(sim.dir().string()));
    ASSERT_TRUE(test::openOnEmulator(hub_.channel(kMs), 0x7643));

    const fs::path game = program("game"), other = program("other"), silent = program("silent");
    // A Windows game under a prefix, run by a loader named like the layer's.
    const fs::path prefix = root_ / "prefix";
    fs::create_directories(prefix / "drive_c" / "Games");
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
    writeAll(prefix / "drive_c" / "Games" / "Game.exe", {0x4D, 0x5A});
    const fs::path loader = program("wine");
    const std::string windowsGame = fs::canonical(prefix / "drive_c" / "Games" / "Game.exe").string();

    seed(kMs, kDev, 6,
         {{1, "1", game.string()},
          {2, "2", other.string()},           // shown as linked, ignored by the watcher
          {3, "1", game.string()},            // the lower position wins
          {4, "1", windowsGame},
          {5, "1", silent.string()}});
    seed(kMs, kLed, 2, {{1, "1", game.string()}}); // every kind with links switches
    ShowStoredSelections(hub_);

    WindowProcess gameWindow(game, {"game"});
    WindowProcess otherWindow(other, {"other"});
    WindowProcess loaded(loader, {"wine", "C:\\Games\\Game.exe"}, {"WINEPREFIX=" + prefix.string()});
    WindowProcess noPid(silent, {"silent", "--no-pid"});
    ASSERT_NE(gameWindow.window(), 0u);
    ASSERT_NE(loaded.window(), 0u);
    startWatcher();

    activate(otherWindow.window());
    skin::testing::processEvents(600);
    EXPECT_EQ(sel(kMs, kDev), 0);

    const std::size_t framesBefore = sim.frames("mouse").size();
    activate(gameWindow.window());
    ASSERT_TRUE(waitFor([&] { return sel(kMs, kDev) == 1 && sel(kMs, kLed) == 1; }));
    // The user's choice stays in the catalogue.
    EXPECT_TRUE(waitFor([&] { return stored(kMs, kDev) == 0 && stored(kMs, kLed) == 0; }));
    // ... while the mouse runs the linked profile (its DPI code, command 6 at address 0).
    bool sent = false;
    const auto frames = sim.frames("mouse");
    for (std::size_t i = framesBefore; i < frames.size(); ++i)
        sent = sent || (frames[i].out[3] == 0x06 && frames[i].out[5] == 0 && frames[i].out[8 + 15] == 0x11);
    EXPECT_TRUE(sent);

    // The window leaves: the stored choice comes back. The user picks 2 while the unlinked
    // program is in front; the game takes over and gives it back.
    activate(otherWindow.window());
    ASSERT_TRUE(waitFor([&] { return sel(kMs, kDev) == 0 && sel(kMs, kLed) == 0; }));
    window_.find<skin::Combo>(QString::fromStdString(profileComboName(kMs, kDev)))->selectItem(2, false, true);
    skin::testing::processEvents();
    EXPECT_EQ(stored(kMs, kDev), 2);
    activate(gameWindow.window());
    ASSERT_TRUE(waitFor([&] { return sel(kMs, kDev) == 1; }));
    EXPECT_TRUE(waitFor([&] { return stored(kMs, kDev) == 2; }));
    activate(otherWindow.window());
    EXPECT_TRUE(waitFor([&] { return sel(kMs, kDev) == 2; }));

    // The loader's window: the Windows program it runs, through the prefix's drive.
    activate(loaded.window());
    EXPECT_TRUE(waitFor([&] { return sel(kMs, kDev) == 4; }));
    // A window without _NET_WM_PID: its process through the X resource extension.
    activate(noPid.window());
    EXPECT_TRUE(waitFor([&] { return sel(kMs, kDev) == 5; }));
    activate(gameWindow.window(), XA_CARDINAL);
    EXPECT_TRUE(waitFor([&] { return sel(kMs, kDev) == 1; }));
    // A window that is gone (its id is an X error now): the stored choice, and the program goes on.
    activate(0x3fffff0);
    EXPECT_TRUE(waitFor([&] { return sel(kMs, kDev) == 2; }));
    activate(gameWindow.window());
    EXPECT_TRUE(waitFor([&] { return sel(kMs, kDev) == 1; }));
    // No window in front: the stored choice.
    activate(0);
    EXPECT_TRUE(waitFor([&] { return sel(kMs, kDev) == 2; }));
}

// The loop reads the catalogue on its thread and selects on the UI thread a moment later. A
// choice the user makes in that moment is the user's: it stays shown when no link applies, and
// it is what "select" holds again after a linked program took over.
TEST_F(LinkWatcherTest, AChoiceMadeWhileTheLoopIsUnderWayIsKept) {
    const fs::path game = program("game"), other = program("other");
    seed(kMs, kDev, 4, {{1, "1", game.string()}});
    ShowStoredSelections(hub_);
    WindowProcess gameWindow(game, {"game"});
    WindowProcess otherWindow(other, {"other"});
    ASSERT_NE(gameWindow.window(), 0u);
    activate(otherWindow.window());
    startWatcher();
    skin::testing::processEvents(900);
    auto* combo = window_.find<skin::Combo>(QString::fromStdString(profileComboName(kMs, kDev)));
    auto choose = [combo](int p) { return [combo, p] { combo->selectItem(p, false, true); }; };

    // A choice changes the catalogue; the loop reads it and, before its step, the user chooses again.
    worker_.beforeNextStep = choose(3);
    choose(2)();
    ASSERT_TRUE(waitFor([&] { return !worker_.beforeNextStep; }));
    skin::testing::processEvents(900);
    EXPECT_EQ(sel(kMs, kDev), 3);
    EXPECT_EQ(stored(kMs, kDev), 3);

    // The user chooses just as the linked program comes to the front.
    worker_.beforeNextStep = choose(0);
    activate(gameWindow.window());
    ASSERT_TRUE(waitFor([&] { return sel(kMs, kDev) == 1; }));
    EXPECT_TRUE(waitFor([&] { return stored(kMs, kDev) == 0; }));
    activate(otherWindow.window());
    EXPECT_TRUE(waitFor([&] { return sel(kMs, kDev) == 0; }));
    skin::testing::processEvents(900);
    EXPECT_EQ(sel(kMs, kDev), 0);
    EXPECT_EQ(stored(kMs, kDev), 0);
}

TEST(ForegroundProgram, WindowsPathsThroughThePrefix) {
    std::string t = (fs::temp_directory_path() / "kavrel-prefix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    const fs::path root = fs::canonical(t);
    fs::create_directories(root / "drive_c" / "Program Files" / "Game");
    fs::create_directories(root / "dosdevices");
    fs::create_symlink("../drive_c", root / "dosdevices" / "c:");
    std::ofstream(root / "drive_c" / "Program Files" / "Game" / "Run.exe") << "MZ";
    const std::string prefix = root.string();
    const std::string game = (root / "drive_c" / "Program Files" / "Game" / "Run.exe").string();
    const struct {
        const char* windows;
        std::optional<std::string> linux;
    } cases[] = {
        {"C:\\Program Files\\Game\\Run.exe", game},
        {"c:\\PROGRAM FILES\\game\\run.EXE", game},                         // names matched without regard to case
        {"C:/Program Files/Game/Run.exe", game},
        {"D:\\Game\\Run.exe", std::nullopt},                                // no such drive
        {"Run.exe", std::nullopt},                                          // no drive letter
        {"C:\\Program Files\\Game\\Missing.exe", (root / "drive_c" / "Program Files" / "Game" / "Missing.exe").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::windowsPathToLinux(c.windows, prefix), c.linux) << c.windows;
    EXPECT_EQ(desktop::programFileName("C:\\Games\\Old.exe"), "Old.exe");
    EXPECT_EQ(desktop::programFileName("/usr/bin/game"), "game");
    EXPECT_TRUE(desktop::samePath("/Games/RUN.exe", "/games/run.EXE"));
    EXPECT_FALSE(desktop::samePath("/games/run", "/games/run2"));
    EXPECT_TRUE(desktop::isWindowsLoader("/usr/lib/wine/wine64-preloader"));
    EXPECT_FALSE(desktop::isWindowsLoader("/usr/bin/winecfg"));
    fs::remove_all(root);
}

TEST(ForegroundProgram, NoDisplayMatchesNothing) {
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    ::unsetenv("DISPLAY");
    desktop::ForegroundWatch watch;
    EXPECT_FALSE(watch.connected());
    EXPECT_EQ(watch.foregroundProgram(), "");
    // The wait still ends on time and on a wake.
    watch.wake();
    EXPECT_TRUE(watch.waitForChange(std::chrono::seconds(5)));
    EXPECT_FALSE(watch.waitForChange(std::chrono::milliseconds(20)));
    if (old) ::setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace
} // namespace kavrel::profiles
