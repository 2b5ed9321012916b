// The mouse's device operations against the emulator process: the exact frames each sends and
// what lands in the record slots and the live record.
#include <gtest/gtest.h>

#include <memory>

#include "../device/devsim.h"
#include "../sim/sim_process.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/mouse/live.h"
#include "kavrel/mouse/performance.h"

namespace kavrel::mouse {
namespace {

using kavrel::testing::Devsim;
using Bytes = std::vector<std::uint8_t>;

class MouseOpsTest : public ::testing::Test {
protected:
    // Each test launches its own emulator and points the HID layer only at it. It then resets the
    // global mouse state, key state and mode-refresh flag, because those are shared across tests.
    // It then connects the channel.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--device", "mouse"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<Devsim>(args);
        ASSERT_TRUE(sim->ready());
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
        resetMouseState();
        keys::resetKeyState();
        setModeRefresh(false);
        ch.SetIdentity(0x0C45, 0x7643, 0x0092, 0xFF1C);
        ASSERT_TRUE(connect());
    }
    void TearDown() override {
        // Closing the device and clearing the HID roots keeps the next test from finding this
        // emulator.
        ch.Device().Close();
        hid::setRoots({});
    }

    // Keeps the first interface that opens and reports usage page 0xFF1C and closes the others;
    // the path list is freed on both exits.
    bool connect() {
        HidDevice& d = ch.Device();
        if (!d.EnumerateInterfaces()) return false;
        while (auto p = d.NextInterfacePath()) {
            if (d.Open(*p, true, true, true, false) && d.Capabilities().usagePage == 0xFF1C) {
                ch.connected = true;
                d.FreeInterfacePaths();
                return true;
            }
            d.Close();
        }
        d.FreeInterfacePaths();
        return false;
    }

    // The frames sent since the last call.
    std::vector<Bytes> newFrames() {
        const auto all = sim->frames("mouse");
        std::vector<Bytes> out;
        // seen advances on every call, so a bare newFrames() call discards frames a test does not
        // want to check.
        for (std::size_t i = seen; i < all.size(); ++i) out.push_back(all[i].out);
        seen = all.size();
        return out;
    }
    Bytes record(std::size_t p) {
        const Bytes all = sim->memory("mouse", "records");
        // Record p is the 64-byte slot at offset p*64 of the emulator's records memory.
        return Bytes(all.begin() + static_cast<long>(p * 64), all.begin() + static_cast<long>(p * 64 + 64));
    }
    static Bytes head(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }
    static MouseSettings settingsOf(const Bytes& b) {
        MouseSettings s;
        // The settings are the first kSize bytes of a record.
        std::copy_n(b.begin(), MouseSettings::kSize, s.bytes.begin());
        return s;
    }

    std::unique_ptr<Devsim> sim;
    DeviceChannel ch;
    std::size_t seen = 0;
};

TEST(MouseRulesTest, PointerSpeedWheelLinesAndSensorRanges) {
    const struct {
        int position, speed;
    } positions[] = {{-3, 2}, {0, 2}, {4, 10}, {9, 20}, {10, 22}};
    // Speed is 2 x position + 2, with negative positions counting as 0: -3 gives 2, 4 gives 10, 10
    // gives 22.
    for (const auto& c : positions) EXPECT_EQ(pointerSpeedFromPosition(c.position), c.speed) << c.position;
    // The value applied and stored: 0 becomes 1, 22 (position 10) becomes 20.
    EXPECT_EQ(clampPointerSpeed(0), 1);
    EXPECT_EQ(clampPointerSpeed(22), 20);
    EXPECT_EQ(clampPointerSpeed(7), 7);

    const struct {
        long long edit;
        int up, down, typed;
    } wheel[] = {{-5, 2, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {3, 4, 2, 3}, {99, 100, 98, 99},
                 {100, 100, 99, 100}, {150, 100, 99, 100}, {300, 100, 99, 100}};
    for (const auto& c : wheel) {
        SCOPED_TRACE(c.edit);
        EXPECT_EQ(wheelLinesUp(static_cast<int>(c.edit)), c.up);
        EXPECT_EQ(wheelLinesDown(static_cast<int>(c.edit)), c.down);
        EXPECT_EQ(wheelLinesTyped(c.edit), c.typed); // 300 is 100, not its low 8 bits (44)
    }

    const struct {
        std::uint16_t id;
        const char *min, *max;
        int rows;
    } sensors[] = {{0x3325, "200", "5000", 6}, {0x3327, "200", "6200", 6}, {0x3050, "250", "4000", 6},
                   {0x3330, "50", "7200", 6},  {0x3360, "100", "12000", 6}, {0x3310, "50", "5000", 6},
                   {0x3389, "50", "16000", 7}};
    for (const auto& s : sensors) {
        SCOPED_TRACE(s.id);
        const auto r = sensorRange(s.id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->minLabel, s.min);
        EXPECT_EQ(r->maxLabel, s.max);
        EXPECT_EQ(r->rows, s.rows);
    }
    EXPECT_FALSE(sensorRange(0x1234));
}

TEST_F(MouseOpsTest, SwitchReadsWritesTheIndexAndReadsTheNewRecord) {
    start();
    MouseSettings before = settingsOf(record(0));
    before.setDpi(1, 77);
    liveMouseSettings() = before;

    EXPECT_EQ(SwitchOnboardProfile(ch, 2), SwitchOutcome::Switched);
    // Read the one-byte active index, write 2 into it, then read 56 bytes of slot 2 at 2 x 64 =
    // 128.
    EXPECT_EQ(newFrames(), (std::vector<Bytes>{simtest::frame(0x05, 1, 0), simtest::frame(0x06, 1, 0, {2}),
                                               simtest::frame(0x05, 56, 128)}));
    // The live record went into slot 0 (the active one), the device's record 2 became live.
    EXPECT_EQ(mouseRecord(0).settings(), before);
    const Bytes device2 = record(2);
    // Only the 56 bytes the read covers are compared.
    EXPECT_EQ(head(Bytes(mouseRecord(2).bytes.begin(), mouseRecord(2).bytes.end()), 56), head(device2, 56));
    MouseSettings expected = settingsOf(device2);
    expected.setRecordIndex(2);
    EXPECT_EQ(liveMouseSettings(), expected);
    // The active index lives in byte 0 of the device's records memory.
    EXPECT_EQ(sim->memory("mouse", "records")[0], 2);

    // Already active: nothing after the one-byte read.
    EXPECT_EQ(SwitchOnboardProfile(ch, 2), SwitchOutcome::AlreadyActive);
    EXPECT_EQ(newFrames(), (std::vector<Bytes>{simtest::frame(0x05, 1, 0)}));
    // No such profile: nothing at all.
    for (int p : {5, 6, -1}) EXPECT_EQ(SwitchOnboardProfile(ch, p), SwitchOutcome::Ignored);
    EXPECT_TRUE(newFrames().empty());
}

TEST_F(MouseOpsTest, SwitchStopsWhenTheFirstReadFails) {
    // The first exchange fails, so only that frame goes out, the live settings stay and slot 0
    // stays empty.
    start({"--status-ff", "mouse:1"});
    liveMouseSettings().setDpi(3, 99);
    const MouseSettings before = liveMouseSettings();
    EXPECT_EQ(SwitchOnboardProfile(ch, 1), SwitchOutcome::ReadFailed);
    EXPECT_EQ(newFrames().size(), 1u);
    EXPECT_EQ(liveMouseSettings(), before);
    EXPECT_EQ(mouseRecord(0), MouseRecord{});
}

// An active index the mouse reports outside 0-4 names no slot: no slot takes the live record,
// the switch itself goes on.
TEST_F(MouseOpsTest, SwitchFromAnIndexOutsideTheSlotsStoresNothing) {
    start();
    const std::uint8_t bogus = 9;
    ASSERT_EQ(cmd::WriteMemory(ch, &bogus, 1, 0), result::Done);
    // Discards the frame of the setup write.
    newFrames();
    liveMouseSettings().setDpi(1, 55);
    EXPECT_EQ(SwitchOnboardProfile(ch, 1), SwitchOutcome::Switched);
    // The switch still sends its usual three frames.
    EXPECT_EQ(newFrames().size(), 3u);
    // The live record with DPI 55 went into no slot.
    for (std::size_t p : {0u, 2u, 3u, 4u}) EXPECT_EQ(mouseRecord(p), MouseRecord{}) << p;
    EXPECT_EQ(liveMouseSettings().recordIndex(), 1);
}

TEST_F(MouseOpsTest, ReadBackTakesRecordZeroAsTheLiveRecord) {
    start();
    // The mouse changed its own settings: active profile 3, lighting mode 6, level 5 in use.
    Bytes changed = head(record(0), 56);
    changed[0] = 3;
    changed[1] = 6;
    changed[23] = 4;
    ASSERT_EQ(cmd::WriteMemory(ch, changed.data(), 56, 0), result::Done);
    newFrames();
    MouseSettings live = settingsOf(record(2));
    live.setRecordIndex(2);
    // The live mode 1 differs from the device's 6, so the read-back should ask for a mode refresh.
    live.setMode(1);
    liveMouseSettings() = live;

    ASSERT_TRUE(ReadBackSettings(ch));
    // The read-back takes record 0 as the live one, not slot 3, even though 3 is active.
    EXPECT_EQ(newFrames(), (std::vector<Bytes>{simtest::frame(0x05, 1, 0), simtest::frame(0x05, 56, 0)}));
    EXPECT_EQ(mouseRecord(2).settings(), live); // the live record went to its own slot first
    // The stored copy of record 0 has its index byte set to 0.
    changed[0] = 0;
    EXPECT_EQ(head(Bytes(mouseRecord(0).bytes.begin(), mouseRecord(0).bytes.end()), 56), changed);
    EXPECT_EQ(liveMouseSettings(), settingsOf(changed));
    EXPECT_TRUE(modeRefreshPending());

    // The same mode again does not ask for a mode refresh.
    setModeRefresh(false);
    // The device mode is now 6 in the live record as well, so no refresh is asked.
    ASSERT_TRUE(ReadBackSettings(ch));
    EXPECT_FALSE(modeRefreshPending());
}

TEST_F(MouseOpsTest, ReadBackKeepsTheLiveRecordWhenAReadFails) {
    // The second exchange fails, after both frames are sent.
    start({"--status-fe", "mouse:2"});
    MouseSettings live = settingsOf(record(1));
    live.setRecordIndex(1);
    liveMouseSettings() = live;
    EXPECT_FALSE(ReadBackSettings(ch));
    EXPECT_EQ(newFrames().size(), 2u);
    MouseSettings expected = live;
    // The read fails, but the live record's index still drops to 0; the other bytes stay.
    expected.setRecordIndex(0);
    EXPECT_EQ(liveMouseSettings().bytes, expected.bytes);
    EXPECT_FALSE(modeRefreshPending());
}

TEST_F(MouseOpsTest, FullReadIsTheKeySessionThenTheFiveRecords) {
    start();
    ASSERT_TRUE(ReadAllMouse(ch));
    const auto frames = newFrames();
    // Eight covers the two leading frames plus the six trailing ones.
    ASSERT_GE(frames.size(), 8u);
    // The key-table session: begin, information, the tables, end.
    EXPECT_EQ(frames.front(), simtest::frame(0x01, 0, 0));
    EXPECT_EQ(frames[1], simtest::frame(0x03, 0x21, 0));
    // After the end frame, the five records are read at 64-byte steps from 0 to 256.
    const std::vector<Bytes> tail(frames.end() - 6, frames.end());
    EXPECT_EQ(tail, (std::vector<Bytes>{simtest::frame(0x02, 0, 0), simtest::frame(0x05, 56, 0),
                                        simtest::frame(0x05, 56, 64), simtest::frame(0x05, 56, 128),
                                        simtest::frame(0x05, 56, 192), simtest::frame(0x05, 56, 256)}));
    for (std::size_t p = 0; p < kRecordSlots; ++p)
        EXPECT_EQ(head(Bytes(mouseRecord(p).bytes.begin(), mouseRecord(p).bytes.end()), 56), head(record(p), 56)) << p;
    MouseSettings expected = settingsOf(record(0));
    expected.setRecordIndex(0);
    EXPECT_EQ(liveMouseSettings(), expected);
    EXPECT_TRUE(modeRefreshPending());
    // The sensor id comes from the key session's information read.
    EXPECT_EQ(keys::deviceInfo(DeviceKind::Mouse).sensorId(), 0x3389);
}

TEST_F(MouseOpsTest, FullReadStopsWhereTheKeyReadStops) {
    // The emulator stops answering during the key session.
    start({"--no-answer-first", "mouse:200"});
    liveMouseSettings().setDpi(2, 40);
    const MouseSettings before = liveMouseSettings();
    EXPECT_FALSE(ReadAllMouse(ch));
    // Byte 3 of a frame holds the command, and 0x05 is the read.
    for (const auto& f : newFrames()) EXPECT_NE(f[3], 0x05) << "no record read after a failed key read";
    EXPECT_EQ(liveMouseSettings(), before);
    EXPECT_FALSE(modeRefreshPending());
}

} // namespace
} // namespace kavrel::mouse
