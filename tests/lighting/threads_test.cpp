// The four lighting threads against the emulator: the frames they send, what stops them sending,
// and their shutdown.
#include "ops_fixture.h"

#include "../device/watch_window.h"

#include "kavrel/lighting/engine.h"
#include "kavrel/lighting/lighting_threads.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/operations.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/mouse/live.h"

#include <chrono>
#include <thread>

namespace kavrel::test {
namespace {

using namespace std::chrono_literals;
using Body = void (*)(WorkerWindow&, ExitEvent&);

// Polls pred every 20 ms until it holds or the deadline passes. It then evaluates pred once more,
// so a condition that became true during the last sleep still counts.
template <class Pred>
bool simtestEventually(Pred pred, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

// One lighting thread with its own stop event.
class Running {
public:
    // The body runs on the new thread with this object's exit_. exit_ is constructed first because
    // it is declared before thread_.
    Running(Body body, WorkerWindow& w) : thread_([this, body, &w] { body(w, exit_); }) {}
    // The destructor joins the thread, so leaving a scope that holds a Running stops its lighting
    // thread before the test reads the results.
    ~Running() { stop(); }
    // Sets the stop event and joins; how long the join took.
    std::chrono::milliseconds stop() {
        // After one stop the thread is no longer joinable, so a destructor call after an explicit
        // stop returns 0 ms and does nothing.
        if (!thread_.joinable()) return 0ms;
        const auto t0 = std::chrono::steady_clock::now();
        // The event is set before the join, because the join only returns once the body has seen
        // the event.
        exit_.set();
        thread_.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    }

private:
    // Declared before thread_, so it exists before the thread starts and outlives the join.
    ExitEvent exit_;
    std::thread thread_;
};

class LightingThreadsTest : public LightingOpsTest {
protected:
    void SetUp() override {
        LightingOpsTest::SetUp();
        // Each test starts from the engine's reset state; for example, the disconnected test
        // expects keyboardHueCursor() to still read 0.
        lighting::resetLightingEngine();
    }
    void TearDown() override {
        window.reset();
        lighting::resetLightingEngine();
        LightingOpsTest::TearDown();
    }
    // The window's channels opened on the emulator.
    void connect(DeviceKind d) { ASSERT_TRUE(openChannel(window->Channel(d), d)) << simName(d); }
    // Lighting frame chunks (command 0x12) the device received: length and address of each.
    std::vector<Header> chunks(DeviceKind d) {
        std::vector<Header> out;
        // headersFrom(d, 0) returns every header since the emulator started, so the counts are
        // cumulative across phases of a test.
        for (const Header& h : headersFrom(d, 0))
            if (h.command == 0x12) out.push_back(h);
        return out;
    }
    std::size_t chunkCount(DeviceKind d) { return chunks(d).size(); }
    // Brightness 4, direction 1 and the colour 0,0,255 are fixed; the pad test expects that blue
    // in its first LED. publishLighting makes the new values visible to the threads.
    void settings(DeviceKind d, std::uint8_t mode, std::uint8_t speed, std::uint8_t colorful = 1) {
        auto& s = lighting::liveLightingSettings(d);
        s.setMode(mode);
        s.setSpeed(speed);
        s.setBrightness(4);
        s.setDirection(1);
        s.setColorful(colorful);
        s.setColor(0, 0, 255);
        lighting::publishLighting(d);
    }
    // Each fixture gets a fresh window, and the variant test replaces it for every case.
    std::unique_ptr<kavrel::testing::WatchWindow> window = std::make_unique<kavrel::testing::WatchWindow>();
};

// A frame starts at address 0; its chunks follow in 56-byte steps.
std::vector<Header> framePlan(int total) {
    std::vector<Header> plan;
    // For example, 378 gives seven chunks at 0, 56 up to 336, the last one 42 long. 126 gives
    // lengths 56, 56 and 14, and 60 gives 56 and 4.
    for (int a = 0; a < total; a += 56) plan.push_back({0x12, std::min(56, total - a), a});
    return plan;
}

TEST_F(LightingThreadsTest, KeyboardFramesArriveInChunksForBothVariants) {
    struct Case { const char* device; lighting::KeyboardVariant variant; int size; };
    for (const Case& c : {Case{"keyboard", lighting::KeyboardVariant::Rgb, 378},
                          Case{"keyboard-mono", lighting::KeyboardVariant::SingleColour, 126}}) {
        SCOPED_TRACE(c.device);
        startSim({"--device", c.device});
        window = std::make_unique<kavrel::testing::WatchWindow>();
        connect(DeviceKind::Keyboard);
        lighting::setKeyboardVariant(c.variant);
        // RGB is driven with mode 1 and single colour with mode 2, both at speed 0.
        settings(DeviceKind::Keyboard, c.variant == lighting::KeyboardVariant::Rgb ? 1 : 2, 0);
        {
            Running t(lighting::KeyboardLightingThread, *window);
            // Waits for at least three whole frames' worth of chunks.
            ASSERT_TRUE(simtestEventually([&] { return chunkCount(DeviceKind::Keyboard) >= 3u * framePlan(c.size).size(); }));
        }
        const auto got = chunks(DeviceKind::Keyboard);
        const auto plan = framePlan(c.size);
        // Each complete group must match the plan exactly. A trailing incomplete group fails the
        // loop condition and is not compared.
        for (std::size_t i = 0; i + plan.size() <= got.size(); i += plan.size())
            EXPECT_EQ(std::vector<Header>(got.begin() + static_cast<long>(i), got.begin() + static_cast<long>(i + plan.size())), plan);
        // The last frame as the emulator holds it: single colour level 255 on every lit LED, or
        // one wheel colour at full brightness.
        const Bytes frame = sim->memory("keyboard", "lighting");
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(c.size));
        if (c.variant == lighting::KeyboardVariant::SingleColour) {
            EXPECT_EQ(frame[53], 255);
            EXPECT_EQ(frame[16], 0);
        } else {
            // Byte 39 is the first byte of LED 13 at three bytes per LED, and the RGB table maps
            // no key to that LED.
            EXPECT_EQ(frame[39], 0) << "LED 13 has no key";
            // Bytes 42 to 44 are LED 14, which key 13 uses; they must carry the same colour as LED
            // 0.
            EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), Bytes(frame.begin() + 42, frame.begin() + 45));
            EXPECT_EQ(std::max({frame[0], frame[1], frame[2]}), 254) << "a wheel colour at level 255";
        }
        // Every case drops its channel, window, emulator and engine state, so the next startSim
        // begins clean.
        channels[0].reset();
        window.reset();
        sim.reset();
        lighting::resetLightingEngine();
    }
}

TEST_F(LightingThreadsTest, NothingIsSentWhileSynchronisedOrSuspended) {
    startSim({"--device", "keyboard"});
    connect(DeviceKind::Keyboard);
    settings(DeviceKind::Keyboard, 3, 0);
    // With the channel marked as synchronised, the keyboard thread must send nothing while still
    // running its cycle.
    window->Channel(DeviceKind::Keyboard).sync = true;
    Running t(lighting::KeyboardLightingThread, *window);
    // The hue still advances once per cycle.
    ASSERT_TRUE(simtestEventually([&] { return lighting::keyboardHueCursor() >= 20; }, 5000));
    EXPECT_EQ(chunkCount(DeviceKind::Keyboard), 0u);

    lighting::setKeyboardFramesEnabled(false);
    window->Channel(DeviceKind::Keyboard).sync = false;
    const std::uint8_t hue = lighting::keyboardHueCursor();
    // The uint8_t cast makes the difference wrap modulo 256, so a cursor moving from 250 to 14
    // counts as 20 steps.
    ASSERT_TRUE(simtestEventually([&] { return static_cast<std::uint8_t>(lighting::keyboardHueCursor() - hue) >= 20; }, 5000));
    // The sync flag is already cleared here, so only the disabled frames keep the count at zero.
    EXPECT_EQ(chunkCount(DeviceKind::Keyboard), 0u) << "no frames between a suspend and the resume";

    lighting::setKeyboardFramesEnabled(true);
    // Seven chunks is as many as framePlan(378) holds, that is one full frame after the resume.
    ASSERT_TRUE(simtestEventually([&] { return chunkCount(DeviceKind::Keyboard) >= 7; }));
}

TEST_F(LightingThreadsTest, ADisconnectedKeyboardGetsNothingAndKeepsTheHue) {
    startSim({"--device", "keyboard"});
    settings(DeviceKind::Keyboard, 0, 0);
    // The channel was never connected, so the thread sends nothing. Unlike the synchronised case,
    // the hue cursor does not move either.
    Running t(lighting::KeyboardLightingThread, *window);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(lighting::keyboardHueCursor(), 0);
    EXPECT_EQ(chunkCount(DeviceKind::Keyboard), 0u);
    // Connected later, it is found again: its full read wakes the thread.
    connect(DeviceKind::Keyboard);
    lighting::wakeLightingThreads();
    ASSERT_TRUE(simtestEventually([&] { return chunkCount(DeviceKind::Keyboard) >= 7; }, 5000));
}

TEST_F(LightingThreadsTest, PadAndSynchronisedFrames) {
    startSim({"--device", "keyboard", "--device", "pad", "--device", "mouse"});
    connect(DeviceKind::Keyboard);
    connect(DeviceKind::Pad);
    connect(DeviceKind::Mouse);
    // colorful 0 makes the pad draw the single set colour.
    settings(DeviceKind::Pad, 2, 0, 0); // static: 60 bytes
    {
        Running pad(lighting::PadLightingThread, *window);
        // Four chunks is two 60-byte frames.
        ASSERT_TRUE(simtestEventually([&] { return chunkCount(DeviceKind::Pad) >= 4; }, 6000));
    }
    const auto padChunks = chunks(DeviceKind::Pad);
    EXPECT_EQ(std::vector<Header>(padChunks.begin(), padChunks.begin() + 2), framePlan(60));
    Bytes frame = sim->memory("pad", "lighting");
    ASSERT_EQ(frame.size(), 60u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), (Bytes{0, 0, 255}));
    // Only the first 45 bytes carry colour, which is also the length of the synchronised pad frame
    // checked below.
    EXPECT_EQ(Bytes(frame.begin() + 45, frame.end()), Bytes(15, 0));

    // Synchronised from the keyboard in colour cycle: 378 bytes to the keyboard, 60 to the
    // mouse, 45 to the pad; the keyboard's and the pad's own threads stand aside.
    settings(DeviceKind::Keyboard, 1, 0);
    lighting::synchroniseLighting(DeviceKind::Keyboard, {&window->Channel(DeviceKind::Keyboard),
                                                         &window->Channel(DeviceKind::Mouse),
                                                         &window->Channel(DeviceKind::Pad)});
    // chunks() is cumulative, so the pad count taken here marks where the synchronised pad chunks
    // begin.
    const std::size_t padBefore = chunkCount(DeviceKind::Pad);
    {
        Running sync(lighting::SyncLightingThread, *window);
        ASSERT_TRUE(simtestEventually([&] { return chunkCount(DeviceKind::Keyboard) >= 14 && chunkCount(DeviceKind::Mouse) >= 4; }));
        // A mode the synchronised effects do not have draws nothing.
        lighting::syncLighting().store(0, 5);
        // The first pause lets a frame already in progress finish before the baseline is taken.
        // The second pause must then add no chunks.
        std::this_thread::sleep_for(100ms);
        const std::size_t kb = chunkCount(DeviceKind::Keyboard);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(chunkCount(DeviceKind::Keyboard), kb);
    }
    const auto kbChunks = chunks(DeviceKind::Keyboard);
    EXPECT_EQ(std::vector<Header>(kbChunks.begin(), kbChunks.begin() + 7), framePlan(378));
    const auto msChunks = chunks(DeviceKind::Mouse);
    EXPECT_EQ(std::vector<Header>(msChunks.begin(), msChunks.begin() + 2), framePlan(60));
    const auto padSync = chunks(DeviceKind::Pad);
    ASSERT_GT(padSync.size(), padBefore);
    // The first synchronised pad write is a single 45-byte chunk at address 0.
    EXPECT_EQ(padSync[padBefore], (Header{0x12, 45, 0}));
    frame = sim->memory("keyboard", "lighting");
    ASSERT_EQ(frame.size(), 378u);
    EXPECT_EQ(Bytes(frame.begin() + 39, frame.begin() + 42), Bytes(frame.begin(), frame.begin() + 3))
        << "the synchronised colour cycle fills every LED position";
}

TEST_F(LightingThreadsTest, MousePreviewOnlyWhileShownAndAllStopQuickly) {
    startSim({"--device", "mouse"});
    connect(DeviceKind::Mouse);
    auto& m = mouse::liveMouseSettings();
    m.setMode(5);
    m.setBrightness(4);
    m.setColor(10, 20, 30);
    m.setSpeed(0);
    lighting::settingsWriteBlock(DeviceKind::Mouse); // publishes the record to the threads
    // The window is hidden before any thread starts, so the preview never had a chance to run
    // earlier.
    lighting::setWindowShown(false);
    Running kb(lighting::KeyboardLightingThread, *window);
    Running ms(lighting::MouseLightingThread, *window);
    Running mp(lighting::PadLightingThread, *window);
    Running sync(lighting::SyncLightingThread, *window);
    std::this_thread::sleep_for(3500ms);
    // The watch window counts the timer calls it received, and preview steps are observed through
    // them.
    EXPECT_EQ(window->count("timer 13 10"), 0u) << "no preview work while the window is hidden";
    lighting::setWindowShown(true);
    ASSERT_TRUE(simtestEventually([&] { return window->count("timer 13 10") >= 3; }, 3000));
    const auto cell = lighting::mousePreviewCell(0);
    // The cell packs the colour as r + 256·b + 65536·g. With setColor(10, 20, 30) that is 10 +
    // 7680 + 1310720 = 1318410.
    EXPECT_EQ(cell.colour, 10u + 256u * 30 + 65536u * 20);
    EXPECT_EQ(cell.alpha, 255);
    // Mode 5 is not streamed by the host, so no mouse frame chunks appear.
    EXPECT_EQ(chunkCount(DeviceKind::Mouse), 0u) << "the mouse renders its own modes";

    // Another page on screen: the preview waits too, and steps again once its page is back.
    lighting::setMousePageShown(false);
    std::this_thread::sleep_for(200ms);
    const std::size_t away = window->count("timer 13 10");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(window->count("timer 13 10"), away) << "no preview work while its page is not shown";
    lighting::setMousePageShown(true);
    EXPECT_TRUE(simtestEventually([&] { return window->count("timer 13 10") >= away + 3; }, 3000));

    // Stopping each of the four threads, including the one joined last, must take under 200 ms.
    for (Running* t : {&kb, &ms, &mp, &sync}) EXPECT_LT(t->stop().count(), 200);
}

TEST_F(LightingThreadsTest, ModeSelectionStoresAndPublishesTheMode) {
    auto& m = mouse::liveMouseSettings();
    struct Case { const char* combo; std::uint8_t mode; std::uint8_t colorfulBefore, colorfulAfter; };
    // The effect on colorful depends on both the combo and the mode. Mode 0 turns 0 into 255
    // through modeSelect0 but leaves it at 0 through modeSelect1, and mode 5 clears it through
    // modeSelect0 but keeps 1 through modeSelect2.
    for (const Case& c : {Case{"ms_deng_combo_modeSelect0", 0, 0, 255}, Case{"ms_deng_combo_modeSelect0", 5, 1, 0},
                          Case{"ms_deng_combo_modeSelect0", 3, 1, 1}, Case{"ms_deng_combo_modeSelect1", 0, 0, 0},
                          Case{"ms_deng_combo_modeSelect2", 5, 1, 1}}) {
        m.setColorful(c.colorfulBefore);
        lighting::selectMouseMode(c.combo, c.mode);
        EXPECT_EQ(m.mode(), c.mode) << c.combo;
        EXPECT_EQ(m.colorful(), c.colorfulAfter) << c.combo << " mode " << int(c.mode);
        // Slot 1 of the shared record holds the mode, and it must already match right after the
        // call.
        EXPECT_EQ(lighting::sharedSettings(DeviceKind::Mouse).load(1), c.mode) << "the threads see it at once";
    }
    // The keyboard and pad selectors store the mode in the same way; the pad's effect is checked
    // only through the shared record.
    lighting::selectKeyboardMode(13);
    lighting::selectPadMode(7);
    EXPECT_EQ(lighting::liveLightingSettings(DeviceKind::Keyboard).mode(), 13);
    EXPECT_EQ(lighting::sharedSettings(DeviceKind::Keyboard).load(1), 13);
    EXPECT_EQ(lighting::sharedSettings(DeviceKind::Pad).load(1), 7);
}

} // namespace
} // namespace kavrel::test
