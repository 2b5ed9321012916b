// The lighting operations' device frames, live records and saved files, against the emulator.
#include "ops_fixture.h"

#include "kavrel/keys/key_state.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/operations.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/mouse/live.h"

#include <algorithm>

namespace kavrel::test {
namespace {

using lighting::LightingSettings;
using profiles::ProfileKind;

// Builds a LightingSettings from the first LightingSettings::kSize bytes of b, so b must hold at
// least that many bytes.
LightingSettings settingsFrom(const Bytes& b) {
    LightingSettings s;
    std::copy_n(b.begin(), LightingSettings::kSize, s.bytes.begin());
    return s;
}

// Each device gets a distinct byte pattern before the write-back, so a frame that carried another
// device's record, or stale bytes, would not match.
TEST_F(LightingOpsTest, WriteBackSendsTheRecordInAZeroFilled56ByteBlock) {
    startSim({"--device", "keyboard", "--device", "mouse", "--device", "pad"});
    // The keyboard record counts 0x10, 0x11, … up to 0x24 across its 21 bytes.
    lighting::liveLightingSettings(DeviceKind::Keyboard).bytes = [] {
        std::array<std::uint8_t, 21> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(0x10 + i);
        return a;
    }();
    // The pad record is all 0x5A, which tells it apart from the keyboard's counting pattern.
    lighting::liveLightingSettings(DeviceKind::Pad).bytes.fill(0x5A);
    // The mouse record counts up from 0x80 over its whole length, which the Mouse case treats as
    // 54 bytes.
    auto& m = mouse::liveMouseSettings().bytes;
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(0x80 + i);

    struct Case { DeviceKind device; std::size_t recordSize; };
    // Keyboard and pad records are 21 bytes and the mouse record is 54; each case checks that the
    // rest of the 56-byte block is zeros.
    for (const Case& c : {Case{DeviceKind::Keyboard, 21}, Case{DeviceKind::Mouse, 54}, Case{DeviceKind::Pad, 21}}) {
        SCOPED_TRACE(simName(c.device));
        // The frame count is taken before the call so the check below can require exactly one new
        // frame per write-back.
        const std::size_t before = frames(c.device).size();
        ASSERT_EQ(lighting::writeBackSettings(channel(c.device), c.device), 1);
        const auto f = frames(c.device);
        ASSERT_EQ(f.size(), before + 1);
        const Bytes& out = f.back().out;
        // The header is out[3] (command), out[4] (length) and out[5..6] as a little-endian
        // address; the write-back must be command 6, 56 bytes, at address 0.
        EXPECT_EQ((Header{out[3], out[4], out[5] | out[6] << 8}), (Header{6, 56, 0}));
        // The mouse's record comes from the mouse live settings, while keyboard and pad come from
        // their lighting live settings.
        const std::uint8_t* record = c.device == DeviceKind::Mouse
                                         ? m.data()
                                         : lighting::liveLightingSettings(c.device).bytes.data();
        // The expected payload is the record followed by zeros up to 56 bytes; for the keyboard
        // that is 0x10…0x24 and then 35 zeros.
        Bytes expected(56, 0);
        std::copy_n(record, c.recordSize, expected.begin());
        // The payload starts at byte 8 of the frame, right after the header bytes.
        EXPECT_EQ(Bytes(out.begin() + 8, out.end()), expected);
        // The emulator's "records" memory must hold the same 56 bytes at its start, which shows
        // the write landed at address 0.
        const Bytes memory = sim->memory(simName(c.device), "records");
        EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 56), expected);
        // The threads see what was sent.
        EXPECT_EQ(lighting::sharedSettings(c.device).load(1), record[1]);
    }
}

// A keyboard read-back is checked against its frames, slot 0, the live record and the files it
// saves.
TEST_F(LightingOpsTest, KeyboardReadBackTakesRecordZeroFromTheDevice) {
    startSim({"--device", "keyboard"});
    Bytes record0 = pattern(56, 0x21);
    record0[0] = 3; // the keyboard names record 3 active; the read-back keeps record 0 all the same
    // Record 0 sits at address 0 in the keyboard's memory, where the read-back's 56-byte read
    // takes it from.
    poke(DeviceKind::Keyboard, 0, record0);
    auto& slots = lighting::lightingRecords(DeviceKind::Keyboard);
    // Slot 0 is filled with 0xEE first, so its bytes past 56, which no read touches, can be shown
    // to survive.
    slots[0].bytes.fill(0xEE);
    auto& live = lighting::liveLightingSettings(DeviceKind::Keyboard);
    // The live record gets 0x44 bytes and index 2, so any field the read-back failed to replace
    // would show in the comparison.
    live.bytes.fill(0x44);
    live.setRecordIndex(2);

    const std::size_t before = frames(DeviceKind::Keyboard).size();
    lighting::readKeyboardLighting(channel(DeviceKind::Keyboard));

    // Two command-5 frames are expected: a one-byte read at address 0, then the 56-byte record
    // read at address 0.
    EXPECT_EQ(headersFrom(DeviceKind::Keyboard, before), (std::vector<Header>{{5, 1, 0}, {5, 56, 0}}));
    Bytes expected = record0;
    // Slot 0 should hold record0 with byte 0 set to 0: 0x00, 0x22, 0x23, … rather than 0x03, 0x22,
    // ….
    expected[0] = 0;
    EXPECT_EQ(Bytes(slots[0].bytes.begin(), slots[0].bytes.begin() + 56), expected);
    EXPECT_EQ(Bytes(slots[0].bytes.begin() + 56, slots[0].bytes.end()), Bytes(8, 0xEE)) << "bytes past 56 are kept";
    // The live record becomes the first kSize bytes of that stored copy, so the index 2 set
    // earlier is replaced.
    EXPECT_EQ(live, settingsFrom(expected));

    // Only the device file is saved: key block, then the lighting record, header and colours.
    const Bytes device = savedBody(DeviceKind::Keyboard, ProfileKind::Device);
    // The device-file body has a fixed size, and the lighting record starts at offset 512, just
    // after the key block.
    ASSERT_EQ(device.size(), profiles::kKeyboardDeviceBodySize);
    EXPECT_EQ(Bytes(device.begin() + 512, device.begin() + 512 + 56), expected);
    EXPECT_TRUE(savedBody(DeviceKind::Keyboard, ProfileKind::Lighting).empty());
}

// A full keyboard read fills the live record from slot 0 as held in memory, and sends no command-5
// frame to fetch the record.
TEST_F(LightingOpsTest, FullKeyboardReadTakesSlotZeroFromMemoryAfterTheKeyTables) {
    startSim({"--device", "keyboard"});
    auto& slots = lighting::lightingRecords(DeviceKind::Keyboard);
    const Bytes held = pattern(64, 0x30);
    // Slot 0 gets 64 counting bytes starting at 0x30.
    std::copy(held.begin(), held.end(), slots[0].bytes.begin());
    auto& live = lighting::liveLightingSettings(DeviceKind::Keyboard);
    live.bytes.fill(0x44);

    const std::size_t before = frames(DeviceKind::Keyboard).size();
    ASSERT_TRUE(lighting::readKeyboardAll(channel(DeviceKind::Keyboard)));
    LightingSettings expected = settingsFrom(held);
    // setRecordIndex(0) gives the index the full read is expected to leave in the live record, on
    // top of held's bytes.
    expected.setRecordIndex(0);
    EXPECT_EQ(live, expected);
    for (const Header& h : headersFrom(DeviceKind::Keyboard, before))
        EXPECT_NE(h.command, 5) << "the lighting record is not read from the keyboard";
}

TEST_F(LightingOpsTest, FullKeyboardReadStopsWithTheKeyRead) {
    // The "--status-fe 2" emulator option makes the first table read of the key read fail.
    startSim({"--device", "keyboard", "--status-fe", "2"}); // the key read's first table read fails
    auto& live = lighting::liveLightingSettings(DeviceKind::Keyboard);
    live.bytes.fill(0x44);
    lighting::lightingRecords(DeviceKind::Keyboard)[0].bytes.fill(0x30);
    // When the key read fails, readKeyboardAll returns false before it copies slot 0, so the live
    // record keeps its 0x44 bytes rather than slot 0's 0x30.
    EXPECT_FALSE(lighting::readKeyboardAll(channel(DeviceKind::Keyboard)));
    EXPECT_EQ(live.bytes[1], 0x44);
}

// Tests of the pad reads, run on five seeded records whose patterns differ, so each slot can be
// checked against the record it came from.
class PadReadTest : public LightingOpsTest {
protected:
    // Five records on the pad, record r's bytes counting from 0x10 x (r + 1); the byte at offset 0
    // names the active record.
    void seedPad(std::uint8_t active) {
        startSim({"--device", "pad"});
        for (std::uint8_t r = 0; r < 5; ++r) {
            // Record r counts up from 0x10 × (r + 1): record 0 starts 0x10, 0x11, … and record 4
            // starts 0x50, 0x51, ….
            records[r] = pattern(64, static_cast<std::uint8_t>(0x10 * (r + 1)));
            // Only record 0's byte 0 is overwritten, because the active-record byte is read from
            // address 0.
            if (r == 0) records[r][0] = active;
            // Records are poked 64 bytes apart, at addresses 0, 64, 128, 192 and 256.
            poke(DeviceKind::Pad, static_cast<std::uint16_t>(r * 64), records[r]);
        }
        // start marks the frames logged after the seeding pokes, so the later header checks see
        // only the operation's own frames.
        start = frames(DeviceKind::Pad).size();
    }
    // Returns the first 56 bytes of pad slot i, the part that a device read fills.
    Bytes slot(std::size_t i) {
        const auto& b = lighting::lightingRecords(DeviceKind::Pad)[i].bytes;
        return Bytes(b.begin(), b.begin() + 56);
    }
    // These are the bytes poked for each record, kept so the tests can build their expected
    // values.
    Bytes records[5];
    std::size_t start = 0;
};

TEST_F(PadReadTest, FullReadTakesEveryRecordAndTheActiveOne) {
    seedPad(2);
    lighting::readPadAll(channel(DeviceKind::Pad));
    // Expected frame order: command 1; command 3 with length 0x21; five 56-byte reads, one per
    // record address; the one-byte active-index read at address 0; and finally command 2.
    EXPECT_EQ(headersFrom(DeviceKind::Pad, start),
              (std::vector<Header>{{1, 0, 0}, {3, 0x21, 0}, {5, 56, 0}, {5, 56, 64}, {5, 56, 128}, {5, 56, 192},
                                   {5, 56, 256}, {5, 1, 0}, {2, 0, 0}}));
    for (std::size_t i = 0; i < 5; ++i) {
        Bytes expected(records[i].begin(), records[i].begin() + 56);
        // For example, slot 2 should read 0x02, 0x31, 0x32, …, with the index in place of the
        // record's 0x30.
        if (i == 2) expected[0] = 2; // the save refreshes the record in use from the live settings
        EXPECT_EQ(slot(i), expected) << i;
    }
    // The live record is record 2's first kSize bytes, with its index set to 2.
    LightingSettings expected = settingsFrom(records[2]);
    expected.setRecordIndex(2);
    EXPECT_EQ(lighting::liveLightingSettings(DeviceKind::Pad), expected);
    // The pad's lighting file holds the record in use.
    const Bytes file = savedBody(DeviceKind::Pad, ProfileKind::Lighting);
    // The 64-byte file body begins with the live record's bytes, and bytes 21 to 55 are record 2's
    // own bytes from the device.
    ASSERT_EQ(file.size(), 64u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 21), Bytes(expected.bytes.begin(), expected.bytes.end()));
    EXPECT_EQ(Bytes(file.begin() + 21, file.begin() + 56), Bytes(records[2].begin() + 21, records[2].begin() + 56));
}

// Active index 7 names none of the five slots, so both readPadAll and readPadSettings must leave
// the live record as it was.
TEST_F(PadReadTest, AnActiveRecordOutsideTheSlotsKeepsTheLiveRecord) {
    seedPad(7);
    auto& live = lighting::liveLightingSettings(DeviceKind::Pad);
    live.bytes.fill(0x66);
    live.setRecordIndex(1);
    // A copy of the live record is taken before the reads, so the reads can be shown to change
    // nothing in it.
    const LightingSettings before = live;
    lighting::readPadAll(channel(DeviceKind::Pad));
    EXPECT_EQ(live, before);
    // Even with no usable active record, the full read still stores each record it read.
    EXPECT_EQ(slot(3), Bytes(records[3].begin(), records[3].begin() + 56)) << "the records read are kept";

    lighting::readPadSettings(channel(DeviceKind::Pad));
    EXPECT_EQ(live, before);
    // Only the newest frame is checked, and it must be the one-byte index read, with no 56-byte
    // read after it.
    EXPECT_EQ(headersFrom(DeviceKind::Pad, frames(DeviceKind::Pad).size() - 1), (std::vector<Header>{{5, 1, 0}}))
        << "no record is read for an active record that names none";
}

// Read-back with active record 3: the live record is first stored into its own slot 1, then
// replaced by record 3.
TEST_F(PadReadTest, ReadBackKeepsTheLiveRecordAndTakesTheActiveOne) {
    seedPad(3);
    auto& live = lighting::liveLightingSettings(DeviceKind::Pad);
    live.bytes.fill(0x66);
    live.setRecordIndex(1);
    const LightingSettings kept = live;
    lighting::readPadSettings(channel(DeviceKind::Pad));
    // Record 3 is read from 3 × 64 = 192, right after the index read.
    EXPECT_EQ(headersFrom(DeviceKind::Pad, start), (std::vector<Header>{{5, 1, 0}, {5, 56, 192}}));
    // Slot 1, the live record's index, receives the live bytes before they are overwritten.
    EXPECT_EQ(lighting::lightingRecords(DeviceKind::Pad)[1].settings(), kept);
    Bytes expected(records[3].begin(), records[3].begin() + 56);
    // Byte 0 of the stored record holds its index 3, where the device had 0x40.
    expected[0] = 3;
    EXPECT_EQ(slot(3), expected);
    EXPECT_EQ(live, settingsFrom(expected));
    EXPECT_EQ(savedBody(DeviceKind::Pad, ProfileKind::Lighting).size(), 64u);
}

// Each case reseeds the pad with an active index and asks switchPadRecord for record p, then
// checks the outcome, the frames, the live record and the files.
TEST_F(PadReadTest, RecordSwitch) {
    struct Case {
        std::uint8_t active;
        int p;
        lighting::PadSwitch outcome;
        std::vector<Header> frames;
    };
    // Out-of-range p (5 or -1) is ignored and sends nothing; p equal to the active index stops
    // after the index read; any other p reads the index, writes it as one byte (command 6), then
    // reads record p at p × 64, e.g. 4 × 64 = 256.
    const Case cases[] = {
        {2, 5, lighting::PadSwitch::Ignored, {}},
        {2, -1, lighting::PadSwitch::Ignored, {}},
        {2, 2, lighting::PadSwitch::Stopped, {{5, 1, 0}}},
        {2, 4, lighting::PadSwitch::Switched, {{5, 1, 0}, {6, 1, 0}, {5, 56, 256}}},
        {9, 0, lighting::PadSwitch::Switched, {{5, 1, 0}, {6, 1, 0}, {5, 56, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "active " << int(c.active) << ", p " << c.p);
        // Every case starts from fresh lighting state and a new emulator; the channel held in
        // channels[2] is dropped so channel() opens a new one on that emulator.
        lighting::resetLightingState();
        sim.reset();
        channels[2].reset();
        seedPad(c.active);
        auto& live = lighting::liveLightingSettings(DeviceKind::Pad);
        // The live record is edited to 0x77 so the test can see where the switch saves it.
        live.bytes.fill(0x77);
        const LightingSettings edited = live;
        EXPECT_EQ(lighting::switchPadRecord(channel(DeviceKind::Pad), c.p), c.outcome);
        EXPECT_EQ(headersFrom(DeviceKind::Pad, start), c.frames);
        if (c.outcome != lighting::PadSwitch::Switched) {
            EXPECT_EQ(live, edited);
            continue;
        }
        // The second frame after start is the one-byte write, and its payload byte at offset 8 is
        // p.
        const auto out = frames(DeviceKind::Pad)[start + 1].out;
        EXPECT_EQ(out[8], c.p) << "the new active record is written";
        // The edited live record is stored into the old active slot only when that index names a
        // slot; active 9 names none.
        if (c.active < 5) {
            EXPECT_EQ(lighting::lightingRecords(DeviceKind::Pad)[c.active].settings(), edited);
        }
        Bytes expected(records[c.p].begin(), records[c.p].begin() + 56);
        // With active 9 and p 0, record 0's byte 0 was 9, but the one-byte write of 0 to address 0
        // lands before the read.
        if (c.p == 0) expected[0] = 0; // written just before it was read
        LightingSettings want = settingsFrom(expected);
        // The live record takes record p's bytes with its index set to p.
        want.setRecordIndex(static_cast<std::uint8_t>(c.p));
        EXPECT_EQ(live, want);
        EXPECT_TRUE(savedBody(DeviceKind::Pad, ProfileKind::Lighting).empty()) << "the switch saves no file";
    }
}

} // namespace
} // namespace kavrel::test
