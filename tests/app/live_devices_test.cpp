// The keyboard and the mouse pad live on the real main window (offscreen, the program's own skin
// and features) against kavrel-devsim run as its own process: their tabs come and go with the
// devices, and every connection runs the device's full read with its exact frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "../device/devsim.h"
#include "kavrel/app/main_window.h"
#include "kavrel/app/window_workers.h"
#include "kavrel/device/keyboard_variant.h"
#include "kavrel/device/protocol.h"
#include "kavrel/lighting/live.h"
#include "kavrel/os/folders.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/testing.h"
#include "kavrel/ui/controls.h"

using namespace kavrel;
using namespace kavrel::app;
using kavrel::testing::Devsim;
using kavrel::testing::Frame;
namespace fs = std::filesystem;
namespace st = kavrel::skin::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A request frame as the program sends it: report id 4, the command, length and address, the
// checksum over bytes 3..63 (read requests carry no payload).
Bytes request(std::uint8_t command, std::uint8_t length, std::uint16_t address) {
    Bytes f(64, 0);
    f[0] = 0x04;
    f[3] = command;
    f[4] = length;
    f[5] = static_cast<std::uint8_t>(address & 0xFF);
    f[6] = static_cast<std::uint8_t>(address >> 8);
    unsigned sum = 0;
    for (std::size_t i = 3; i < 64; ++i) sum += f[i];
    f[1] = static_cast<std::uint8_t>(sum & 0xFF);
    f[2] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
    return f;
}

// The chunk requests of a read of total bytes from address base.
void chunkedRead(std::vector<Bytes>& out, std::uint8_t command, std::size_t total, std::uint16_t base = 0) {
    for (std::size_t o = 0; o < total; o += 56)
        out.push_back(request(command, static_cast<std::uint8_t>(std::min<std::size_t>(56, total - o)),
                              static_cast<std::uint16_t>(base + o)));
}

// The keyboard's full read: its information, then its default key table and key block 0, each
// 3 bytes per key slot (106 slots on the emulated keyboard).
std::vector<Bytes> keyboardFullRead(std::size_t keySlots = 106) {
    std::vector<Bytes> f{request(0x01, 0, 0), request(0x03, 0x21, 0)};
    chunkedRead(f, 0x07, 3 * keySlots);
    chunkedRead(f, 0x08, 3 * keySlots);
    f.push_back(request(0x02, 0, 0));
    return f;
}

// The pad's full read: its information, its five records, the active record's number.
std::vector<Bytes> padFullRead() {
    std::vector<Bytes> f{request(0x01, 0, 0), request(0x03, 0x21, 0)};
    for (std::uint16_t p = 0; p < 5; ++p) f.push_back(request(0x05, 56, static_cast<std::uint16_t>(p * 64)));
    f.push_back(request(0x05, 1, 0));
    f.push_back(request(0x02, 0, 0));
    return f;
}

// The begin..end read sessions a device received; a session cut short (no end before the next
// begin) is left out. Lighting frames and record write-backs run on their own beside the reads
// and are left out too, as are the key-block writes of the device profile applied on arrival.
std::vector<std::vector<Bytes>> sessions(const std::vector<Frame>& frames) {
    std::vector<std::vector<Bytes>> out;
    bool open = false;
    bool writes = false;
    for (const Frame& f : frames) {
        if (f.out.size() < 8 || f.out[3] == 0x12 || f.out[3] == 0x06) continue;
        if (f.out[3] == 0x01) {
            if (open) out.pop_back();
            out.emplace_back();
            open = true;
            writes = false;
        }
        if (!open) continue;
        out.back().push_back(f.out);
        writes = writes || f.out[3] == 0x09;
        if (f.out[3] == 0x02) {
            open = false;
            if (writes) out.pop_back();
        }
    }
    if (open) out.pop_back(); // still running
    return out;
}

class LiveDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = kavrel::testing::makeTempDir("live-home");
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        os::setProgramFolder(fs::path(KAVREL_BINARY_DIR) / "bin");
        ASSERT_TRUE(st::ensureSkin(fs::path(KAVREL_SOURCE_DIR) / "skin"));
        ui::registerCustomControls();
        installWorkerBodies();
        SetDetectedKeyboardVariant(kbvariant::kRgb);
        lighting::setKeyboardVariant(lighting::KeyboardVariant::Rgb);
    }
    void TearDown() override {
        if (window) window->StopWorkers();
        window.reset();
        st::processEvents();
        sim.reset();
        hid::setRoots({});
        os::setProgramFolder({});
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    void serve(std::vector<std::string> args) {
        sim = std::make_unique<Devsim>(std::move(args));
        ASSERT_TRUE(sim->ready());
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
    }
    // Without a device at start the window goes to the tray on its own.
    void open(bool deviceAtStart = true) {
        window = std::make_unique<CMainWnd>();
        window->setTrayAvailable(true);
        ASSERT_TRUE(window->Create());
        if (deviceAtStart)
            ASSERT_TRUE(st::showAndWait(*window));
        else
            window->show();
        ASSERT_TRUE(st::waitUntil([&] { return window->workersStarted(); }));
    }
    bool visible(const char* name) {
        auto* c = window->find(QString::fromLatin1(name));
        return c && c->isVisible();
    }
    bool connected(DeviceKind d) { return window->channel(d).IsConnected(); }
    // Waits until the device has received n complete read sessions; returns them.
    std::vector<std::vector<Bytes>> waitSessions(const char* device, std::size_t n) {
        std::vector<std::vector<Bytes>> s;
        st::waitUntil(
            [&] {
                s = sessions(sim->frames(device));
                return s.size() >= n;
            },
            10000);
        return s;
    }

    // Lighting frames (command 0x12) the device has received so far.
    long lightingFrames(const char* device) {
        const std::string s = Devsim::section(sim->dump(), device);
        const std::string key = "\"lightingFrames\": ";
        const auto at = s.find(key);
        return at == std::string::npos ? -1 : std::stol(s.substr(at + key.size()));
    }

    fs::path home_;
    std::unique_ptr<Devsim> sim;
    std::unique_ptr<CMainWnd> window;
};

TEST_F(LiveDevicesTest, EachConnectionShowsTheTabAndRunsTheFullRead) {
    serve({"--device", "keyboard", "--device", "mouse", "--device", "pad"});
    open();

    // Present at start: the three connected, their tabs shown.
    ASSERT_TRUE(st::waitUntil([&] { return connected(DeviceKind::Keyboard) && connected(DeviceKind::Mouse) &&
                                           connected(DeviceKind::Pad); },
                              8000));
    ASSERT_TRUE(st::waitUntil([&] { return visible("kb_tab") && visible("ms_tab") && visible("mp_tab"); }));

    // The full reads 500 ms after each connection, frame by frame.
    auto kb = waitSessions("keyboard", 1);
    ASSERT_EQ(kb.size(), 1u);
    EXPECT_EQ(kb[0], keyboardFullRead());
    auto mp = waitSessions("pad", 1);
    ASSERT_EQ(mp.size(), 1u);
    EXPECT_EQ(mp[0], padFullRead());

    struct Case {
        const char* device;
        DeviceKind kind;
        const char* tab;
        std::vector<Bytes> read;
    };
    const Case cases[] = {{"keyboard", DeviceKind::Keyboard, "kb_tab", keyboardFullRead()},
                          {"pad", DeviceKind::Pad, "mp_tab", padFullRead()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Unplugged while it animates: its tab goes, another device's page stays usable.
        ASSERT_TRUE(st::waitUntil([&] { return lightingFrames(c.device) > 0; }, 8000));
        ASSERT_TRUE(sim->command(std::string("unplug ") + c.device));
        ASSERT_TRUE(st::waitUntil([&] { return !connected(c.kind) && !visible(c.tab); }, 8000));
        EXPECT_TRUE(connected(DeviceKind::Mouse));
        EXPECT_TRUE(window->isVisible());

        // Replugged: the tab is back and the full read runs again, the same frames.
        ASSERT_TRUE(sim->command(std::string("plug ") + c.device));
        ASSERT_TRUE(st::waitUntil([&] { return connected(c.kind) && visible(c.tab); }, 8000));
        const auto s = waitSessions(c.device, 2);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[1], c.read);
        // and its animation goes on.
        const long frames = lightingFrames(c.device);
        EXPECT_TRUE(st::waitUntil([&] { return lightingFrames(c.device) > frames + 10; }, 8000));
    }

    // The three animate at once (the keyboard and the pad from their own threads), and the
    // shutdown still stays well inside the 10 s limit.
    const long kb0 = lightingFrames("keyboard"), mp0 = lightingFrames("pad");
    EXPECT_TRUE(st::waitUntil([&] { return lightingFrames("keyboard") > kb0 + 10 && lightingFrames("pad") > mp0 + 10; },
                              8000));
    const auto t0 = std::chrono::steady_clock::now();
    window->StopWorkers();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    RecordProperty("stop_workers_ms", static_cast<int>(ms.count()));
    EXPECT_FALSE(window->workersLeftRunning());
}

TEST_F(LiveDevicesTest, UnpluggedInTheMiddleOfTheReadTheNextConnectionReadsAfresh) {
    // The keyboard goes once it has answered the fourth frame of its first full read, which
    // follows the twelve frames of its device profile's key block (begin, 512 bytes, end).
    serve({"--device", "keyboard", "--device", "mouse", "--disconnect-after", "keyboard:16"});
    open();
    ASSERT_TRUE(st::waitUntil([&] { return connected(DeviceKind::Keyboard) && connected(DeviceKind::Mouse); }, 8000));
    ASSERT_TRUE(st::waitUntil([&] { return sim->frames("keyboard").size() >= 16; }, 8000));
    ASSERT_TRUE(st::waitUntil([&] { return !connected(DeviceKind::Keyboard) && !visible("kb_tab"); }, 8000));
    EXPECT_TRUE(sessions(sim->frames("keyboard")).empty());
    // The mouse goes on working, its page in front.
    EXPECT_TRUE(connected(DeviceKind::Mouse));
    EXPECT_TRUE(visible("ms_tab"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cmd::Begin(window->channel(DeviceKind::Mouse)), 1);
    EXPECT_EQ(cmd::End(window->channel(DeviceKind::Mouse)), 1);

    // Back again: a whole read from the first frame, nothing left over from the cut one.
    ASSERT_TRUE(sim->command("plug keyboard"));
    ASSERT_TRUE(st::waitUntil([&] { return connected(DeviceKind::Keyboard) && visible("kb_tab"); }, 8000));
    const auto s = waitSessions("keyboard", 1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], keyboardFullRead());
}

TEST_F(LiveDevicesTest, KeyboardAndPadPluggedInAfterStartAreTakenWithoutShowingTheWindow) {
    serve({"--device", "keyboard", "--device", "pad"});
    ASSERT_TRUE(sim->command("unplug keyboard"));
    ASSERT_TRUE(sim->command("unplug pad"));
    open(false);
    st::processEvents(700);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(connected(DeviceKind::Keyboard));
    EXPECT_FALSE(connected(DeviceKind::Pad));

    ASSERT_TRUE(sim->command("plug keyboard"));
    ASSERT_TRUE(sim->command("plug pad"));
    ASSERT_TRUE(st::waitUntil([&] { return connected(DeviceKind::Keyboard) && connected(DeviceKind::Pad); }, 8000));
    EXPECT_EQ(waitSessions("keyboard", 1).size(), 1u);
    EXPECT_EQ(waitSessions("pad", 1).size(), 1u);
    EXPECT_TRUE(visible("kb_tab"));
    EXPECT_TRUE(visible("mp_tab"));
    EXPECT_FALSE(window->isVisible()); // only a device present at start wakes the window

    // The last device going sends the window back to the tray, the pad's loss included.
    ASSERT_TRUE(sim->command("unplug keyboard"));
    ASSERT_TRUE(st::waitUntil([&] { return !connected(DeviceKind::Keyboard); }, 8000));
    ASSERT_TRUE(sim->command("unplug pad"));
    ASSERT_TRUE(st::waitUntil([&] { return !connected(DeviceKind::Pad) && !visible("mp_tab"); }, 8000));
}

// The payload bytes of the key-block writes (command 0x09) among frames.
Bytes keyBlockWrites(const std::vector<Frame>& frames, std::size_t from = 0) {
    Bytes out;
    for (std::size_t i = from; i < frames.size(); ++i)
        if (frames[i].out.size() >= 8 && frames[i].out[3] == 0x09)
            out.insert(out.end(), frames[i].out.begin() + 8, frames[i].out.begin() + 8 + frames[i].out[4]);
    return out;
}

// The keyboard gets its stored device-settings profile on every arrival, as the mouse does, also
// when its combo already shows that profile: the profile's key block reaches it again.
TEST_F(LiveDevicesTest, AReconnectedKeyboardGetsItsDeviceProfileAgain) {
    serve({"--device", "keyboard"});
    open();
    ASSERT_TRUE(st::waitUntil([&] { return connected(DeviceKind::Keyboard); }, 8000));
    ASSERT_EQ(waitSessions("keyboard", 1).size(), 1u);
    auto* combo = window->find<skin::Combo>("kb_device_profile_combo");
    ASSERT_NE(combo, nullptr);
    const int shown = combo->currentSel();
    ASSERT_GE(shown, 0);
    const Bytes atArrival = keyBlockWrites(sim->frames("keyboard"));
    ASSERT_FALSE(atArrival.empty());

    ASSERT_TRUE(sim->command("unplug keyboard"));
    ASSERT_TRUE(st::waitUntil([&] { return !connected(DeviceKind::Keyboard); }, 8000));
    const std::size_t mark = sim->frames("keyboard").size();
    ASSERT_TRUE(sim->command("plug keyboard"));
    ASSERT_TRUE(st::waitUntil([&] { return connected(DeviceKind::Keyboard); }, 8000));
    ASSERT_EQ(waitSessions("keyboard", 2).size(), 2u);
    EXPECT_EQ(combo->currentSel(), shown);
    const Bytes again = keyBlockWrites(sim->frames("keyboard"), mark);
    ASSERT_FALSE(again.empty());
    // The same profile block, as long as the keyboard's block is now that its key slots are known.
    const std::size_t length = 3u * 106;
    ASSERT_GE(again.size(), length);
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + length, atArrival.begin()));
}

TEST_F(LiveDevicesTest, TheKeyboardVariantFollowsTheKeyboardAttached) {
    struct Case {
        const char* device;
        lighting::KeyboardVariant variant;
        std::size_t frameSize; // bytes of one lighting frame
    };
    const Case cases[] = {{"keyboard-mono", lighting::KeyboardVariant::SingleColour, 126},
                          {"keyboard", lighting::KeyboardVariant::Rgb, 378}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        serve({"--device", c.device});
        open();
        ASSERT_TRUE(st::waitUntil([&] { return connected(DeviceKind::Keyboard); }, 8000));
        EXPECT_TRUE(st::waitUntil([&] { return lighting::keyboardVariant() == c.variant; }));
        EXPECT_EQ(waitSessions("keyboard", 1).size(), 1u);
        // Its frames have the variant's size (a dump may catch a frame still arriving: shorter).
        EXPECT_TRUE(st::waitUntil([&] { return lightingFrames("keyboard") > 1; }, 8000));
        std::size_t largest = 0;
        EXPECT_TRUE(st::waitUntil([&] {
            largest = std::max(largest, sim->memory("keyboard", "lighting").size());
            return largest >= c.frameSize;
        }));
        EXPECT_EQ(largest, c.frameSize);
        // Unplugged and back: the same variant throughout.
        ASSERT_TRUE(sim->command("unplug keyboard"));
        ASSERT_TRUE(st::waitUntil([&] { return !connected(DeviceKind::Keyboard); }, 8000));
        EXPECT_EQ(lighting::keyboardVariant(), c.variant);
        ASSERT_TRUE(sim->command("plug keyboard"));
        ASSERT_TRUE(st::waitUntil([&] { return connected(DeviceKind::Keyboard); }, 8000));
        EXPECT_EQ(waitSessions("keyboard", 2).size(), 2u);
        EXPECT_EQ(lighting::keyboardVariant(), c.variant);
        window->StopWorkers();
        window.reset();
        st::processEvents();
    }
}

} // namespace

