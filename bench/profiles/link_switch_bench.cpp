// Program-link switching on a private X server against the emulated mouse.
//   latency: the root's _NET_ACTIVE_WINDOW changes to a linked (then an unlinked) window; the time
//            until the mouse has answered the device profile's command 6 (the apply marks the
//            write-back right after that answer).
//   idle:    100 profiles of each kind, half of them linked, nothing changing: the loop's
//            wake-ups per second and its thread's CPU time, and the UI steps it caused.
// Usage: kavrel_link_switch_bench [switches (default 60)] [idle seconds (default 20)]
#include <QCoreApplication>
#include <QTimer>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "../../tests/device/devsim.h"
#include "../../tests/profiles/profile_hub.h"
#include "kavrel/hid/hid.h"
#include "kavrel/os/folders.h"
#include "kavrel/os/ini.h"
#include "kavrel/profiles/link_watchers.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/thread.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "../../tests/platform/input/xvfb.h"

using namespace kavrel;
using namespace kavrel::profiles;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Counts every step the link watcher hands to the UI thread through RunOnUi; the idle phase
// reports how far it grew over its window, so any step there is caused by the watcher with nothing
// changing.
std::atomic<long> gUiSteps{0};

// A test hub that also records when a write-back is marked for the mouse; the latency loop reads
// lastMouseWrite as the moment a switch reached the device.
class BenchHub : public test::TestHub {
public:
    using TestHub::TestHub;
    // Only mouse marks move lastMouseWrite, so the keyboard and pad lists may be applied without
    // disturbing the measurement.
    void markPendingWrite(DeviceKind d) {
        if (d == DeviceKind::Mouse) lastMouseWrite = Clock::now();
    }
    // Starts at the clock's epoch; each switch copies it first and waits for any different value,
    // so one new mark is enough to end the wait.
    Clock::time_point lastMouseWrite{};
};

// The worker window RunLinkWatcher drives: channels come from the shared hub, while messages,
// timers, selection, visibility and focus do nothing, so only hub channels and UI steps reach the
// rest of the program.
class UiWorkerWindow : public WorkerWindow {
public:
    explicit UiWorkerWindow(ui::Hub& hub) : hub_(hub) {}
    DeviceChannel& Channel(DeviceKind d) override { return hub_.channel(d); }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetTimer(int, int) override {}
    unsigned WakeMessage() override { return 0; }
    // Counted before it is posted, so a step is counted even if the UI loop has not yet run it.
    void RunOnUi(std::function<void()> step) override {
        gUiSteps.fetch_add(1);
        skin::postToUi(std::move(step));
    }
    void SelectStoredDeviceProfile(DeviceKind) override {}
    void SetControlVisible(std::string_view, bool) override {}
    void SelectOption(std::string_view) override {}
    void SetControlFocus(std::string_view) override {}
    int OnMouseDetected() override { return 0; }

private:
    ui::Hub& hub_;
};

// A 50 x 50 top-level window whose _NET_WM_PID names a process, so the watcher can map the active
// window to a program; XSync makes sure the server holds the property before anything activates
// the window.
class WindowOf {
public:
    WindowOf(Display* d, unsigned long pid) : d_(d) {
        w_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
        // Xlib takes format 32 data as an array of long, hence the unsigned long pid and an
        // element count of 1.
        XChangeProperty(d, w_, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XSync(d, False);
    }
    Window id() const { return w_; }

private:
    Display* d_;
    Window w_;
};

// Writes the root window's _NET_ACTIVE_WINDOW directly, as a window manager would; XSync sends the
// change before the caller starts waiting on it.
void activate(Display* d, Window w) {
    const unsigned long id = w;
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(d, False);
}

// Fills one profile catalogue with count profiles named p0, p1 and so on, then selects entry 0 and
// fills the combo. For count 100 and linkedAt 7, files are written only for p0, p1 and p7, and
// profiles 1, 3, 5, ..., 99 are linked (50 of them). p7 is linked to linkedTo and every other
// linked profile to a made-up game path.
void seed(skin::Window& window, DeviceKind d, ProfileKind k, int count, const std::string& linkedTo, int linkedAt) {
    const auto cat = cataloguePath(d);
    const auto s = catalogueSections(k);
    os::writeProfileString(cat, s.count, kCountKey, std::to_string(count));
    std::vector<std::uint8_t> body(bodySize(d, k), 0);
    // The body starts zero-filled at the size for this device and kind, then is filled from the
    // default profile file.
    ReadProfileFile(defaultProfilePath(d, k), body);
    for (int i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(i);
        os::writeProfileString(cat, s.name, std::to_string(i), name);
        if (i < 2 || i == linkedAt) WriteProfileFile(*profileFilePath(d, k, name), body, deviceCode(d));
        if (i % 2 == 1 || i == linkedAt) {
            os::writeProfileString(cat, s.link, std::to_string(i), "1");
            os::writeProfileString(cat, s.process, std::to_string(i),
                                   i == linkedAt ? linkedTo : "/opt/games/game" + std::to_string(i) + "/run");
        }
    }
    os::writeProfileString(cat, s.select, kSelectKey, "0");
    FillProfileList(d, k, *window.find<skin::Combo>(QString::fromStdString(profileComboName(d, k))), {});
}

// Converts a clock reading to seconds; given the watcher thread's CPU clock, the difference of two
// calls is that thread's CPU time.
double cpuSeconds(clockid_t c) {
    timespec ts{};
    clock_gettime(c, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Turns the UI event loop for ms milliseconds, or until pred holds.
template <class Pred> bool turn(int ms, Pred pred) {
    // Runs the event loop in slices of at most 1 ms with 200 µs sleeps between them. After the
    // deadline it tests pred once more, so a condition that became true at the last moment still
    // counts. With a pred that is always false it simply keeps the loop turning for ms
    // milliseconds.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return pred();
}

} // namespace

int main(int argc, char** argv) {
    // No check here: text that is not a number gives 0 switches or 0 idle seconds.
    const int switches = argc > 1 ? std::atoi(argv[1]) : 60;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const fs::path root = testing::makeTempDir("linkbench");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(root / "home");
    os::setProgramFolder(fs::path(KAVREL_BINARY_DIR) / "bin");

    test::Xvfb x;
    if (!x.ok()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    testing::Devsim sim({"--device", "mouse"});
    if (!sim.ready()) return 1;
    hid::setRoots(hid::virtualOnly(sim.dir().string()));

    skin::testing::ensureApp();
    const std::string layout = test::profilePanelsLayout();
    {
        // The stream is closed at the end of this block, so the file is complete before
        // window.create reads it.
        std::ofstream(root / "ops.xml") << layout;
    }
    test::ProfileWindow window;
    if (!window.create(QString::fromStdString((root / "ops.xml").string()))) return 1;
    BenchHub hub(window);
    // The window and the hub point at each other, and the global hub is set only after the window
    // is shown; both links are cleared again before the folder is removed.
    window.hub = &hub;
    skin::testing::showAndWait(window);
    ui::setHub(&hub);
    if (!test::openOnEmulator(hub.channel(DeviceKind::Mouse), 0x7643)) return 1;

    // This process plays both programs: the linked one is its own executable.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Every list in profileListOrder gets 100 profiles with p7 linked to this executable; the idle
    // report names these as 7 lists.
    for (const auto& l : profileListOrder()) seed(window, l.device, l.kind, 100, self, 7);
    ShowStoredSelections(hub);

    Display* d = x.connection();
    // Its pid is this process, whose /proc/self/exe is the path seeded into p7, so activating it
    // should select profile 7.
    WindowOf linked(d, static_cast<unsigned long>(::getpid()));
    WindowOf unlinked(d, 1); // pid 1: not this program
    // Starts from the unlinked window, so the first switch in the loop is a real change to the
    // linked one.
    activate(d, unlinked.id());

    UiWorkerWindow worker(hub);
    ExitEvent exit;
    LinkWatchOptions options;
    options.display = x.display();
    std::thread watcher([&] { RunLinkWatcher(worker, exit, options); });
    auto* combo = window.find<skin::Combo>(QStringLiteral("ms_device_profile_combo"));
    turn(1500, [] { return false; }); // first cycle reads the catalogues

    // ---- latency ----
    std::vector<double> ms;
    // Even switches go to the linked window and expect p7 selected; odd ones go back to the
    // unlinked window and expect entry 0. A switch counts only when the combo shows the expected
    // entry and a new mouse write-back was marked. The latency runs from just before activate to
    // that mark.
    for (int i = 0; i < switches; ++i) {
        const bool toLinked = i % 2 == 0;
        const int expected = toLinked ? 7 : 0;
        const auto before = hub.lastMouseWrite;
        const auto t0 = Clock::now();
        activate(d, toLinked ? linked.id() : unlinked.id());
        if (!turn(3000, [&] { return combo->currentSel() == expected && hub.lastMouseWrite != before; })) {
            std::fprintf(stderr, "switch %d did not happen\n", i);
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(hub.lastMouseWrite - t0).count());
        // Lets the selection finish settling before the next switch, so one switch's work does not
        // spill into the next measurement.
        turn(150, [] { return false; }); // the restore of "select" settles
    }
    // Sorted so that fixed indexes give the quantiles: for 60 switches the median is ms[30] and
    // the 90th percentile ms[54].
    std::sort(ms.begin(), ms.end());
    int command6 = 0;
    // The comparison is a bool that adds 0 or 1 for each frame; the count is printed next to the
    // latencies.
    for (const auto& f : sim.frames("mouse")) command6 += f.out[3] == 0x06 && f.out[4] == 54;
    if (!ms.empty())
        std::printf("switch latency (active window -> command 6 answered), %zu switches: median %.1f ms, p90 %.1f ms, max %.1f ms; "
                    "command 6 frames at the emulator: %d\n",
                    ms.size(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), command6);

    // ---- idle ----
    clockid_t cpu{};
    // The CPU clock of the watcher thread alone, so the UI loop's own work is left out of the CPU
    // figure.
    pthread_getcpuclockid(watcher.native_handle(), &cpu);
    const unsigned long cycles0 = linkWatcherCycles();
    const long steps0 = gUiSteps.load();
    const double cpu0 = cpuSeconds(cpu);
    const auto t0 = Clock::now();
    turn(idleSeconds * 1000, [] { return false; });
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpuUsed = cpuSeconds(cpu) - cpu0;
    // Cycles and CPU time are rates over the measured seconds. For example, 0.02 s of CPU over 20
    // s is 0.1 % of a core.
    std::printf("idle, 7 lists of 100 profiles (half linked), %.1f s: %.2f cycles/s, %.4f %% of a core, %ld UI steps\n",
                seconds, static_cast<double>(linkWatcherCycles() - cycles0) / seconds, 100.0 * cpuUsed / seconds,
                gUiSteps.load() - steps0);

    // After the exit event is set, the UI loop keeps turning for a full 3 s before the join.
    exit.set();
    turn(3000, [&] { return false; });
    watcher.join();
    // The hub pointers are cleared before the window and the hub go out of scope.
    ui::setHub(nullptr);
    window.hub = nullptr;
    fs::remove_all(root);
    return 0;
}
