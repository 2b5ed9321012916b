/*
 * Tests the pointer-settings layer: the linear speed-to-acceleration scale, desktop choice from
 * environment variables, the GNOME backend through the GSettings keyfile store, the KDE backend
 * editing its config files and announcing changes on a private session bus, the X11 backend
 * against a private Xvfb, and the Service that runs a backend on its own thread. One global object
 * moves HOME, the config home and the runtime folder into a temporary folder before any test
 * touches GLib, and removes it at exit. The X11 tests share one Xvfb started once for their suite,
 * so each test must undo the server state it changes.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>
#include <cmath>

#include "../input/xvfb.h"
#include "kavrel/pointer/pointer.h"

namespace kavrel::pointer {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test's stores live in one private folder: GSettings picks its backend and the keyfile
// path once per process, so the folder is set before anything touches GLib.
struct PrivateConfig {
    fs::path root;
    PrivateConfig() {
        // mkdtemp fills in the X's in place, hence the mutable buffer from t.data().
        std::string t = (fs::temp_directory_path() / "kavrel-pointer-XXXXXX").string();
        root = ::mkdtemp(t.data());
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    }
    ~PrivateConfig() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
// A namespace-scope object is built before main runs, so the environment is set before the first
// GLib call.
const PrivateConfig g_config;

// Expected mapping is accel = (speed - 10) / 10 with speed clamped to 1..20: 0 counts as 1 and
// gives -0.9, 22 counts as 20 and gives 1.0.
TEST(PointerScaleTest, SpeedsMapLinearlyOntoTheAccelerationRange) {
    const struct {
        int speed;
        double accel;
    } cases[] = {{1, -0.9}, {5, -0.5}, {10, 0.0}, {15, 0.5}, {20, 1.0}, {0, -0.9}, {22, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_DOUBLE_EQ(accelFromSpeed(c.speed), c.accel);
    }
    // The inverse rounds and clamps: 0.04 gives 10.4, so 10; 0.26 gives 12.6, so 13; 5.0 clamps to
    // 20; NaN falls back to the neutral 10.
    EXPECT_EQ(speedFromAccel(-1.0), 1);
    EXPECT_EQ(speedFromAccel(0.04), 10);
    EXPECT_EQ(speedFromAccel(0.26), 13);
    EXPECT_EQ(speedFromAccel(5.0), 20);
    EXPECT_EQ(speedFromAccel(std::nan("")), 10);
}

// An empty forced value acts as unset; "none" and "x11" override both the desktop name and
// DISPLAY; GNOME is found anywhere in a colon-separated list; other desktops need DISPLAY to get
// X11.
TEST(PointerDesktopTest, TheSessionPicksTheBackend) {
    const struct {
        const char* forced;
        const char* current;
        const char* display;
        Desktop expected;
    } cases[] = {
        {"", "KDE", ":0", Desktop::Kde},
        {"", "ubuntu:GNOME", ":0", Desktop::Gnome},
        {"", "Budgie:GNOME", "", Desktop::Gnome},
        {"", "XFCE", ":0", Desktop::X11},
        {"", "", "", Desktop::NoDesktop},
        {"none", "GNOME", ":0", Desktop::NoDesktop},
        {"x11", "KDE", "", Desktop::X11},
    };
    // Copied because a later setenv may invalidate the pointer getenv returned.
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string saved = oldDisplay ? oldDisplay : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forced) + "|" + c.current + "|" + c.display);
        ::setenv("KAVREL_POINTER_BACKEND", c.forced, 1);
        ::setenv("XDG_CURRENT_DESKTOP", c.current, 1);
        ::setenv("DISPLAY", c.display, 1);
        EXPECT_EQ(detectDesktop(), c.expected);
    }
    ::unsetenv("KAVREL_POINTER_BACKEND");
    ::unsetenv("XDG_CURRENT_DESKTOP");
    if (oldDisplay) ::setenv("DISPLAY", saved.c_str(), 1);
    else ::unsetenv("DISPLAY");
}

// makeGnomeBackend gives null when the mouse schema is missing, hence the message.
TEST(GnomeBackendTest, SpeedGoesToTheMouseSchemaOfTheKeyfileBackend) {
    auto b = makeGnomeBackend();
    ASSERT_TRUE(b) << "org.gnome.desktop.peripherals.mouse is not installed";
    EXPECT_EQ(b->name(), "gnome");
    const fs::path keyfile = g_config.root / "config" / "glib-2.0" / "settings" / "keyfile";
    const struct {
        int speed;
        const char* stored;
    } cases[] = {{20, "speed=1.0"}, {1, "speed=-0.9"}, {15, "speed=0.5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        ASSERT_TRUE(b->applySpeed(c.speed));
        const std::string text = readFile(keyfile);
        EXPECT_NE(text.find("[org/gnome/desktop/peripherals/mouse]"), std::string::npos) << text;
        EXPECT_NE(text.find(c.stored), std::string::npos) << text;
        EXPECT_EQ(b->readSpeed(), c.speed);
    }
    // A fresh reader sees the stored value: it went through the backend, not a cache.
    GSettings* other = g_settings_new("org.gnome.desktop.peripherals.mouse");
    EXPECT_DOUBLE_EQ(g_settings_get_double(other, "speed"), 0.5);
    g_object_unref(other);
    // GNOME keeps no wheel-lines setting.
    EXPECT_FALSE(b->applyWheelLines(5));
}

// The two applies must leave a single acceleration line in [Mouse], added after its last entry and
// before the blank line, with three decimals; the other sections stay byte-exact.
TEST(KdeBackendTest, FilesKeepTheirOtherEntries) {
    const fs::path dir = g_config.root / "kde";
    fs::create_directories(dir);
    {
        std::ofstream(dir / "kcminputrc") << "[Keyboard]\nNumLock=0\n\n[Mouse]\ncursorTheme=breeze\n\n[Tmp]\nx=1\n";
    }
    // Passed false here, where the bus test passes true and expects signals.
    auto b = makeKdeBackend(dir, false);
    EXPECT_EQ(b->readSpeed(), 10); // no acceleration stored: Plasma's neutral default
    ASSERT_TRUE(b->applySpeed(15));
    ASSERT_TRUE(b->applySpeed(5)); // replaces the entry in place
    EXPECT_EQ(readFile(dir / "kcminputrc"),
              "[Keyboard]\nNumLock=0\n\n[Mouse]\ncursorTheme=breeze\nXLbInptPointerAcceleration=-0.500\n\n[Tmp]\nx=1\n");
    EXPECT_EQ(b->readSpeed(), 5);
    ASSERT_TRUE(b->applyWheelLines(7)); // kdeglobals does not exist yet
    EXPECT_EQ(readFile(dir / "kdeglobals"), "[KDE]\nWheelScrollLines=7\n");
}

// The change notification reaches a listener on a private session bus.
TEST(KdeBackendTest, ChangesAreAnnouncedOnTheSessionBus) {
    const fs::path busDir = g_config.root / "bus";
    fs::create_directories(busDir);
    const std::string address = "unix:path=" + (busDir / "bus").string();
    const std::string config = (busDir / "session.conf").string();
    {
        // The policy lets the listener receive every signal, whoever sends it.
        std::ofstream(config) << "<busconfig><type>session</type><listen>" << address
                              << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    }
    // Starts a private bus daemon, then polls up to 200 times at 10 ms for its socket file.
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 200 && !fs::exists(busDir / "bus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(busDir / "bus"));

    GError* error = nullptr;
    GDBusConnection* listener = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(listener) << (error ? error->message : "");
    // A private main context pushed as this thread's default is where the subscription callbacks
    // get dispatched; the loop below pumps it by hand.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct Seen {
        std::vector<std::string> signals;
    } seen;
    // The unary plus turns the captureless lambda into the plain function pointer GDBus expects.
    auto onSignal = +[](GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* member,
                        GVariant* params, gpointer data) {
        auto* s = static_cast<Seen*>(data);
        gchar* p = g_variant_print(params, FALSE);
        s->signals.push_back(std::string(path) + " " + iface + "." + member + " " + p);
        g_free(p);
    };
    g_dbus_connection_signal_subscribe(listener, nullptr, "org.kde.kconfig.notify", "ConfigChanged", nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, onSignal, &seen, nullptr);
    g_dbus_connection_signal_subscribe(listener, nullptr, "org.kde.KGlobalSettings", "notifyChange", nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, onSignal, &seen, nullptr);

    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    {
        auto b = makeKdeBackend(g_config.root / "kde-bus", true);
        ASSERT_TRUE(b->applyWheelLines(4));
        ASSERT_TRUE(b->applySpeed(20));
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Pumps the context up to 200 times with 5 ms pauses until all four signals have arrived.
    for (int i = 0; i < 200 && seen.signals.size() < 4; ++i) g_main_context_iteration(context, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Each change gives one ConfigChanged naming the file's group and key, followed by a
    // notifyChange.
    EXPECT_EQ(seen.signals, (std::vector<std::string>{
                                "/kdeglobals org.kde.kconfig.notify.ConfigChanged ({'KDE': [b'WheelScrollLines']},)",
                                "/KGlobalSettings org.kde.KGlobalSettings.notifyChange (3, 0)",
                                "/kcminputrc org.kde.kconfig.notify.ConfigChanged ({'Mouse': [b'XLbInptPointerAcceleration']},)",
                                "/KGlobalSettings org.kde.KGlobalSettings.notifyChange (3, 0)",
                            }));
    g_main_context_pop_thread_default(context);
    g_object_unref(listener);
    g_main_context_unref(context);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
}

class X11BackendTest : public ::testing::Test {
protected:
    // One server for the whole suite; started lazily here, not at process start, so other suites
    // run without Xvfb.
    static void SetUpTestSuite() { x_ = new test::Xvfb(); }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }
    // The XTEST pointer, the slave pointer every X server has.
    int xtestPointer() {
        Display* d = x_->connection();
        int n = 0, id = -1;
        XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &n);
        for (int i = 0; i < n; ++i)
            if (info[i].use == XISlavePointer && std::strstr(info[i].name, "XTEST")) id = info[i].deviceid;
        XIFreeDeviceInfo(info);
        return id;
    }
    static test::Xvfb* x_;
};
test::Xvfb* X11BackendTest::x_ = nullptr;

// The core ratio must equal speed / 5: speed 15 gives 3/1, speed 10 the server's 2/1.
TEST_F(X11BackendTest, WithoutLibinputTheCorePointerAccelerationIsSet) {
    ASSERT_TRUE(x_->ok());
    auto b = makeX11Backend(x_->display());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->readSpeed(), 10); // the server's default 2/1
    for (int speed : {15, 3, 20}) {
        SCOPED_TRACE(speed);
        ASSERT_TRUE(b->applySpeed(speed));
        int num = 0, den = 0, threshold = 0;
        XGetPointerControl(x_->connection(), &num, &den, &threshold);
        EXPECT_EQ(num * 5, speed * den);
        EXPECT_EQ(b->readSpeed(), speed);
    }
    EXPECT_FALSE(b->applyWheelLines(3));
}

TEST_F(X11BackendTest, EveryLibinputPointerGetsItsAccelSpeed) {
    ASSERT_TRUE(x_->ok());
    Display* d = x_->connection();
    const int id = xtestPointer();
    ASSERT_GE(id, 0);
    // The property as the libinput driver announces it.
    const Atom prop = XInternAtom(d, "libinput Accel Speed", False);
    const Atom floatType = XInternAtom(d, "FLOAT", False);
    float start = 0.f;
    XIChangeProperty(d, id, prop, floatType, 32, XIPropModeReplace, reinterpret_cast<unsigned char*>(&start), 1);
    XSync(d, False);
    int coreNum = 0, coreDen = 0, threshold = 0;
    XGetPointerControl(d, &coreNum, &coreDen, &threshold);

    auto b = makeX11Backend(x_->display());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->readSpeed(), 10);
    // Speed 18 maps to (18 - 10) / 10 = 0.8.
    ASSERT_TRUE(b->applySpeed(18));
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XIGetProperty(d, id, prop, 0, 1, False, floatType, &type, &format, &items, &after, &data), Success);
    ASSERT_EQ(items, 1u);
    float value = 0;
    std::memcpy(&value, data, sizeof value);
    XFree(data);
    EXPECT_FLOAT_EQ(value, 0.8f);
    EXPECT_EQ(b->readSpeed(), 18);
    // The core acceleration is left alone when libinput devices take the speed.
    int num = 0, den = 0;
    XGetPointerControl(d, &num, &den, &threshold);
    // Cross-multiplied so that 2/1 and 4/2 count as the same ratio.
    EXPECT_EQ(num * coreDen, coreNum * den);
    // Removed so later tests on the shared server see no libinput device.
    XIDeleteProperty(d, id, prop);
    XSync(d, False);
}

// The backend factory blocks on a gate, so every apply below is queued before any backend exists
// and must return at once.
TEST(PointerServiceTest, AppliesOnItsThreadAndKeepsTheLastQueuedValue) {
    struct Log {
        std::mutex m;
        std::vector<std::string> applied;
    };
    auto log = std::make_shared<Log>();
    class Recording final : public Backend {
    public:
        explicit Recording(std::shared_ptr<Log> l) : log_(std::move(l)) {}
        std::string_view name() const override { return "recording"; }
        std::optional<int> readSpeed() override { return 7; }
        bool applySpeed(int s) override { return add("speed " + std::to_string(s)); }
        bool applyWheelLines(int l) override { return add("wheel " + std::to_string(l)); }

    private:
        bool add(std::string s) {
            // Each apply takes 20 ms, so a lost coalescing would show as extra log entries.
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a slow desktop
            std::lock_guard lock(log_->m);
            log_->applied.push_back(std::move(s));
            return true;
        }
        std::shared_ptr<Log> log_;
    };
    std::promise<void> release;
    auto gate = release.get_future().share();
    Service service([log, gate] {
        gate.wait(); // the desktop is slow to answer: the caller must not wait for it
        return std::make_unique<Recording>(log);
    });
    // While no backend exists, the speed reads as the neutral 10.
    EXPECT_EQ(service.currentSpeed(), 10);
    for (int s = 1; s <= 5; ++s) service.applySpeed(s);
    service.applyWheelLines(9);
    release.set_value();
    service.waitIdle();
    EXPECT_EQ(service.backendName(), "recording");
    {
        std::lock_guard lock(log->m);
        // The five queued speeds collapse into the last one, and the wheel change is kept apart
        // from them.
        EXPECT_EQ(log->applied, (std::vector<std::string>{"speed 5", "wheel 9"}));
    }
    EXPECT_EQ(service.currentSpeed(), 5);
    service.applySpeed(25);
    service.waitIdle();
    // 25 is clamped to 20 before it is stored.
    EXPECT_EQ(service.currentSpeed(), 20);
}

// The service takes its first speed from the backend: 14 was stored into the memory backend before
// it was handed over.
TEST(PointerServiceTest, StartsWithTheDesktopsSpeed) {
    Service service([] {
        auto b = std::make_unique<MemoryBackend>();
        b->applySpeed(14);
        return b;
    });
    service.waitIdle();
    EXPECT_EQ(service.currentSpeed(), 14);
    EXPECT_EQ(service.backendName(), "none");
}

} // namespace
} // namespace kavrel::pointer
