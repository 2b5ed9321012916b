// Lighting on the running main window with its workers, against kavrel-devsim as its own
// process: timer 2's write-back of the keyboard and the mouse pad, the keyboard's read-back on
// its announcement, the pad's full read and its animation frames.
#include "../app/app_fixture.h"
#include "../device/devsim.h"

#include "kavrel/app/window_workers.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/lighting/engine.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/shared.h"

#include <algorithm>

namespace kavrel::app::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Command, length and address read from one sent frame, compared as a whole so a test can match an
// exact run of frames.
struct Header {
    int command, length, address;
    friend bool operator==(const Header&, const Header&) = default;
};

class LightingWindowTest : public AppTest {
protected:
    // Lighting state is reset before the emulator starts, so live settings from an earlier test do
    // not carry over. The emulator runs a keyboard and a pad, and HID lookup is limited to the
    // emulator's directory before the worker bodies are installed.
    void SetUp() override {
        AppTest::SetUp();
        lighting::resetLightingState();
        sim = std::make_unique<kavrel::testing::Devsim>(std::vector<std::string>{"--device", "keyboard", "--device", "pad"});
        ASSERT_TRUE(sim->ready());
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
        installWorkerBodies();
    }
    void TearDown() override {
        // Workers are stopped only if start() made a window, and before the base teardown. The HID
        // roots are cleared last, so the next test begins with none.
        if (window) window->StopWorkers();
        AppTest::TearDown();
        hid::setRoots({});
    }
    // Keeps only frames of at least 8 bytes whose byte 3 equals the command, since byte 3 holds
    // the command and the payload starts at byte 8.
    std::vector<kavrel::testing::Frame> frames(const char* device, std::uint8_t command) {
        auto f = sim->frames(device);
        std::erase_if(f, [&](const kavrel::testing::Frame& x) { return x.out.size() < 8 || x.out[3] != command; });
        return f;
    }
    static std::vector<Header> headers(const std::vector<kavrel::testing::Frame>& f, std::size_t from = 0) {
        std::vector<Header> h;
        // The address is two bytes, low first: out[5] = 0x40 and out[6] = 0x01 give 0x140 = 320.
        for (std::size_t i = from; i < f.size(); ++i) h.push_back({f[i].out[3], f[i].out[4], f[i].out[5] | f[i].out[6] << 8});
        return h;
    }
    // Both channels must report connected; the tests wait on this before counting frames.
    bool connected() { return window->keyboardChannel().IsConnected() && window->padChannel().IsConnected(); }

    std::unique_ptr<kavrel::testing::Devsim> sim;
};

TEST_F(LightingWindowTest, ManyEditsWriteOneBlockPerDevice) {
    start();
    ASSERT_TRUE(st::waitUntil([this] { return connected(); }, 8000));
    st::processEvents(1500); // the connection reads settle
    // The 0x06 counts are taken after the connection reads have settled, so the checks below see
    // only the writes that the edits cause.
    const std::size_t kb0 = frames("keyboard", 0x06).size(), mp0 = frames("pad", 0x06).size();
    auto& kb = lighting::liveLightingSettings(DeviceKind::Keyboard);
    auto& mp = lighting::liveLightingSettings(DeviceKind::Pad);
    // Thirty edits over indices 0 to 20 (i % 21), so indices 0 to 8 are written twice. Each edit
    // marks a pending write on both devices.
    for (int i = 0; i < 30; ++i) {
        kb.bytes[static_cast<std::size_t>(i % 21)] = static_cast<std::uint8_t>(0x40 + i);
        mp.bytes[static_cast<std::size_t>(i % 21)] = static_cast<std::uint8_t>(0x80 + i);
        window->markPendingWrite(DeviceKind::Keyboard);
        window->markPendingWrite(DeviceKind::Pad);
    }
    // Both pending counters reaching zero means the workers have taken every mark; the 300 ms pump
    // lets the last frame reach the emulator.
    ASSERT_TRUE(st::waitUntil([this] {
        return window->pendingWrite(DeviceKind::Keyboard).load() == 0 && window->pendingWrite(DeviceKind::Pad).load() == 0;
    }));
    st::processEvents(300);
    for (auto [device, live] : {std::pair{"keyboard", &kb}, std::pair{"pad", &mp}}) {
        SCOPED_TRACE(device);
        const auto w = frames(device, 0x06);
        // All thirty marks must collapse into a single extra 0x06 frame per device.
        ASSERT_EQ(w.size(), (std::string(device) == "keyboard" ? kb0 : mp0) + 1) << "one block for all the edits";
        const Bytes& out = w.back().out;
        EXPECT_EQ(headers(w, w.size() - 1), (std::vector<Header>{{6, 56, 0}}));
        // The written block is 56 bytes long: the live bytes followed by zeros, sent to address 0.
        Bytes expected(56, 0);
        std::copy(live->bytes.begin(), live->bytes.end(), expected.begin());
        EXPECT_EQ(Bytes(out.begin() + 8, out.end()), expected);
    }
    // The threads see the edited record.
    EXPECT_EQ(lighting::sharedSettings(DeviceKind::Pad).load(1), mp.bytes[1]);
}

TEST_F(LightingWindowTest, KeyboardAnnouncementReadsTheRecordBack) {
    start();
    ASSERT_TRUE(st::waitUntil([this] { return connected(); }, 8000));
    // The pad's full read: begin, information, five records, the active record, end; the pad's
    // animation frames may come between its reports.
    ASSERT_TRUE(st::waitUntil([this] {
        // 0x12 animation frames are dropped first, so the read sequence can be matched as one
        // contiguous run anywhere in the pad's frames.
        auto h = headers(sim->frames("pad"));
        std::erase_if(h, [](const Header& x) { return x.command == 0x12; });
        // Five records are read 56 bytes each at addresses 64 apart. The active record is then
        // read as one byte at address 0.
        const std::vector<Header> read{{1, 0, 0}, {3, 0x21, 0}, {5, 56, 0}, {5, 56, 64}, {5, 56, 128},
                                       {5, 56, 192}, {5, 56, 256}, {5, 1, 0}, {2, 0, 0}};
        return std::search(h.begin(), h.end(), read.begin(), read.end()) != h.end();
    }, 20000));
    st::processEvents(1500);

    // Give the keyboard's record 0 known bytes, then let the keyboard announce a change.
    DeviceChannel& ch = window->keyboardChannel();
    // Byte i holds 0x20 + i, so byte 5 is 0x25, the value the wait below looks for.
    Bytes record(56);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0x20 + i);
    ASSERT_EQ(cmd::WriteMemory(ch, record.data(), record.size(), 0), 1);
    // The count is taken after the write, so only frames caused by the announcement are checked.
    const std::size_t before = sim->frames("keyboard").size();
    ASSERT_TRUE(sim->command("announce keyboard 0x401"));
    ASSERT_TRUE(st::waitUntil([&] { return lighting::liveLightingSettings(DeviceKind::Keyboard).bytes[5] == 0x25; }, 5000));
    auto h = headers(sim->frames("keyboard"), before);
    std::erase_if(h, [](const Header& x) { return x.command == 0x12; }); // animation frames
    // The announcement must cause a one-byte read at address 0 and then the 56-byte record at
    // address 0, with nothing else besides animation frames.
    EXPECT_EQ(h, (std::vector<Header>{{5, 1, 0}, {5, 56, 0}}));
    const auto& live = lighting::liveLightingSettings(DeviceKind::Keyboard);
    EXPECT_EQ(live.recordIndex(), 0);
    // Byte 0 is left out of the comparison; recordIndex() is checked instead. Bytes 1 to 55 must
    // equal what was written.
    EXPECT_TRUE(std::equal(live.bytes.begin() + 1, live.bytes.end(), record.begin() + 1));
}

TEST_F(LightingWindowTest, MousePreviewFollowsItsPageOnScreen) {
    // The mouse thread steps the preview only while the mouse's lighting page is on screen.
    sim = std::make_unique<kavrel::testing::Devsim>(std::vector<std::string>{"--device", "keyboard", "--device", "mouse"});
    // The emulator from SetUp is replaced, before start(), by one with a mouse in place of the
    // pad, and HID lookup is pointed at the new one.
    ASSERT_TRUE(sim->ready());
    hid::setRoots(hid::virtualOnly(sim->dir().string()));
    start();
    ASSERT_TRUE(st::waitUntil([this] {
        return window->keyboardChannel().IsConnected() && window->channel(DeviceKind::Mouse).IsConnected();
    }, 8000));
    st::processEvents(1000);
    struct Step {
        const char* option;
        bool shown;
    };
    // Each step selects an option by object name and waits for the mouse page flag. Returning to
    // ms_tab after kb_tab is expected to count as shown, because ms_deng_Op_tab was the last mouse
    // sub-page selected.
    for (const Step& s : {Step{"ms_tab", false}, Step{"ms_deng_Op_tab", true}, Step{"ms_key_Op_tab", false},
                          Step{"ms_deng_Op_tab", true}, Step{"kb_tab", false}, Step{"ms_tab", true}}) {
        SCOPED_TRACE(s.option);
        auto* option = window->find<skin::Option>(QString::fromLatin1(s.option));
        ASSERT_NE(option, nullptr);
        option->setSelected(true, true);
        EXPECT_TRUE(st::waitUntil([&] { return lighting::mousePageShown() == s.shown; }, 2000));
    }
    // Hiding and showing the window again must leave the flag set.
    window->hide();
    st::processEvents(100);
    window->show();
    st::processEvents(100);
    EXPECT_TRUE(lighting::mousePageShown());
}

TEST_F(LightingWindowTest, PadAndKeyboardAnimate) {
    start();
    ASSERT_TRUE(st::waitUntil([this] { return connected(); }, 8000));
    // The keyboard thread starts after 1 s, the pad's after 3 s; both send frames of their sizes.
    ASSERT_TRUE(st::waitUntil([this] { return frames("pad", 0x12).size() >= 3 && frames("keyboard", 0x12).size() >= 14; }, 10000));
    // Builds the 0x12 chunk headers for one animation frame of total bytes and searches for them
    // as a run. 378 gives addresses 0, 56, ..., 336, with a last chunk of 42 bytes; 60 gives 56
    // bytes at 0 and 4 at 56; 45 gives a single chunk.
    auto contains = [](const std::vector<Header>& h, int total) {
        std::vector<Header> plan;
        for (int a = 0; a < total; a += 56) plan.push_back({0x12, std::min(56, total - a), a});
        return std::search(h.begin(), h.end(), plan.begin(), plan.end()) != h.end();
    };
    EXPECT_TRUE(contains(headers(frames("keyboard", 0x12)), 378)) << "the RGB keyboard's 378 bytes in 7 chunks";
    const auto pad = headers(frames("pad", 0x12));
    EXPECT_TRUE(contains(pad, 45) || contains(pad, 60));

    // A system suspend stops the keyboard's frames until the resume.
    window->SendMessage(wm::kPowerBroadcast, wm::kSuspend);
    // The flag is checked as soon as SendMessage returns, so the suspend takes effect within that
    // call.
    EXPECT_FALSE(lighting::keyboardFramesEnabled());
    // The first 200 ms let frames already in flight arrive before the count is taken; the next 400
    // ms must add none.
    st::processEvents(200);
    const std::size_t suspended = frames("keyboard", 0x12).size();
    st::processEvents(400);
    EXPECT_EQ(frames("keyboard", 0x12).size(), suspended);
    window->SendMessage(wm::kPowerBroadcast, wm::kResume);
    EXPECT_TRUE(st::waitUntil([&] { return frames("keyboard", 0x12).size() > suspended; }));
}

} // namespace
} // namespace kavrel::app::test
