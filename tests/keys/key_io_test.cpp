// Key-table reads and key-block writes against the emulator, run as its own process: the exact
// frames on the wire and the bytes that land in the device or in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../device/devsim.h"
#include "kavrel/device/protocol.h"
#include "kavrel/keys/key_io.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/keys/key_tables.h"

using namespace kavrel;
using namespace kavrel::keys;
using kavrel::testing::Devsim;
using kavrel::testing::Frame;

namespace {

// The header of one frame as the tests compare it: command, payload length and start address. The
// defaulted equality lets EXPECT_EQ compare whole vectors of them.
struct Sent {
    int command, length, address;
    bool operator==(const Sent&) const = default;
};
// gtest uses this to print Sent values in failure messages, with the command in hex and the length
// and address in decimal.
void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{0x" << std::hex << s.command << std::dec << ", " << s.length << ", " << s.address << "}";
}

class KeyIoTest : public ::testing::Test {
protected:
    // Starts the emulator and points HID lookup at its directory only, so connect sees just the
    // emulated devices.
    void start(std::vector<std::string> args) {
        sim = std::make_unique<Devsim>(std::move(args));
        ASSERT_TRUE(sim->ready()) << "kavrel-devsim did not start";
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
    }
    // Key state and the read listeners are process-wide, so each test starts from cleared ones.
    void SetUp() override {
        resetKeyState();
        clearKeyTablesReadListeners();
    }
    // Clears the listeners and the HID roots so later tests don't reach this test's emulator or
    // callbacks.
    void TearDown() override {
        clearKeyTablesReadListeners();
        hid::setRoots({});
        resetKeyState();
    }

    // Gives the channel the identity to look for, then opens each interface in turn. It keeps the
    // first one whose product id, usage page 0xFF1C and usage 0x92 all match, and closes the rest.
    // The path list is freed on both exits. It returns false if enumeration fails or nothing
    // matches.
    static bool connect(DeviceChannel& ch, std::uint16_t pid) {
        ch.SetIdentity(0x0C45, pid, 0x92, 0xFF1C);
        HidDevice& d = ch.Device();
        if (!d.EnumerateInterfaces()) return false;
        while (auto p = d.NextInterfacePath()) {
            if (!d.Open(*p, true, true, true, false)) continue;
            const HidAttributes a = d.Attributes();
            const HidCaps c = d.Capabilities();
            if (a.productId == pid && c.usagePage == 0xFF1C && c.usage == 0x92) {
                ch.connected = true;
                d.FreeInterfacePaths();
                return true;
            }
            d.Close();
        }
        d.FreeInterfacePaths();
        return false;
    }

    // The frames a device received from index `from` on, as (command, length, address).
    std::vector<Sent> sentSince(const std::string& device, std::size_t from, std::vector<Frame>* raw = nullptr) {
        std::vector<Frame> frames = sim->frames(device);
        std::vector<Sent> out;
        for (std::size_t i = from; i < frames.size(); ++i) {
            const auto& f = frames[i].out;
            // the HID layer hands the report with its id first
            out.push_back({f[3], f[4], f[5] | f[6] << 8});
            if (raw) raw->push_back(frames[i]);
        }
        return out;
    }

    std::unique_ptr<Devsim> sim;
};

// Bytes seed, seed+7, seed+14, … wrapping modulo 256; seed 3 gives 3, 10, 17. Each block and
// offset gets recognisable contents.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return v;
}

TEST_F(KeyIoTest, MouseWriteSendsTheFirst126BytesOfTheSlotAtItsAddress) {
    start({"--device", "mouse"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, 0x7643));
    const auto bytes = pattern(kKeyBlockSize, 3);
    std::copy(bytes.begin(), bytes.end(), keyBlock(DeviceKind::Mouse, 2).bytes.begin());
    auto before = sim->memory("mouse", "keyBlocks");

    EXPECT_EQ(SendKeyBlock(ch, DeviceKind::Mouse, 2), result::Done);

    std::vector<Frame> raw;
    // Block 2 starts at 2 × 126 = 252. Its 126 bytes go as chunks of 56, 56 and 14 at 252, 308 and
    // 364, between begin (0x01) and end (0x02).
    const std::vector<Sent> expected = {{0x01, 0, 0}, {0x09, 56, 252}, {0x09, 56, 308}, {0x09, 14, 364}, {0x02, 0, 0}};
    EXPECT_EQ(sentSince("mouse", 0, &raw), expected);
    // The payloads carry the block's bytes in order; the device holds them at 2 x 126 and
    // nothing around them changed.
    std::vector<std::uint8_t> payload;
    // Frames 1–3 are the chunks. Each payload starts at byte 8, and its length is taken from byte
    // 4.
    for (std::size_t i = 1; i <= 3; ++i)
        payload.insert(payload.end(), raw[i].out.begin() + 8, raw[i].out.begin() + 8 + raw[i].out[4]);
    EXPECT_EQ(payload, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 126));
    auto after = sim->memory("mouse", "keyBlocks");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 126, after.begin() + 252));
    // Patching the expected bytes into the earlier copy makes the whole-memory comparison prove
    // that nothing outside 252–377 changed.
    std::copy(bytes.begin(), bytes.begin() + 126, before.begin() + 252);
    EXPECT_EQ(after, before);
}

// 104 slots of 3 bytes each make a 312-byte block.
TEST_F(KeyIoTest, KeyboardWithN104ReadsAndWrites312Bytes) {
    start({"--device", "keyboard", "--key-slots", "keyboard:104"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, 0x6556));
    ASSERT_TRUE(ReadKeyTables(ch, DeviceKind::Keyboard));
    EXPECT_EQ(ch.BlockSize(), 312);
    EXPECT_EQ(deviceInfo(DeviceKind::Keyboard).keySlots(), 104);
    // The factory table was read whole: the slot map finds Esc in it.
    const auto defaults = sim->memory("keyboard", "defaultKeys");
    EXPECT_TRUE(std::equal(defaults.begin(), defaults.begin() + 312, defaultKeyBlock(DeviceKind::Keyboard).bytes.begin()));
    EXPECT_TRUE(slotOfPosition(keySlotMap(), 0).has_value());

    const std::size_t mark = sim->frames("keyboard").size();
    keyBlock(DeviceKind::Keyboard, 0).setSlot(103, {0x20, 0x01, 0x06});
    EXPECT_EQ(SendKeyBlock(ch, DeviceKind::Keyboard, 0), result::Done);
    // 312 bytes = five 56-byte chunks at 0, 56, 112, 168 and 224, plus 32 bytes at 280.
    const std::vector<Sent> expected = {{0x01, 0, 0},    {0x09, 56, 0},   {0x09, 56, 56},  {0x09, 56, 112},
                                        {0x09, 56, 168}, {0x09, 56, 224}, {0x09, 32, 280}, {0x02, 0, 0}};
    EXPECT_EQ(sentSince("keyboard", mark), expected);
    const auto blocks = sim->memory("keyboard", "keyBlocks");
    // Slot 103 occupies bytes 103 × 3 = 309 to 311.
    EXPECT_EQ(std::vector<std::uint8_t>(blocks.begin() + 309, blocks.begin() + 312), (std::vector<std::uint8_t>{0x20, 0x01, 0x06}));
}

TEST_F(KeyIoTest, AKeyboardWrittenBeforeItsReadGetsOnlyItsOwnBlock) {
    // A keyboard arriving is sent its profile before the full read has learned 3N.
    start({"--device", "keyboard", "--key-slots", "keyboard:104"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, 0x6556));
    // Before any read, the channel still has the largest block size.
    ASSERT_EQ(ch.BlockSize(), kMaxBlockSize);
    const auto before = sim->memory("keyboard", "keyBlocks");
    keyBlock(DeviceKind::Keyboard, 0).setSlot(103, {0x20, 0x01, 0x06});

    EXPECT_EQ(SendKeyBlock(ch, DeviceKind::Keyboard, 0), result::Done);
    // The write first asks for the information (0x03, 33 bytes) to learn the slot count. It then
    // sends only the 312 bytes of that block, all in the same session.
    const std::vector<Sent> expected = {{0x01, 0, 0},    {0x03, 33, 0},   {0x09, 56, 0},   {0x09, 56, 56},
                                        {0x09, 56, 112}, {0x09, 56, 168}, {0x09, 56, 224}, {0x09, 32, 280},
                                        {0x02, 0, 0}};
    EXPECT_EQ(sentSince("keyboard", 0), expected);
    EXPECT_EQ(ch.BlockSize(), 312);
    const auto after = sim->memory("keyboard", "keyBlocks");
    ASSERT_EQ(after.size(), before.size());
    // Only the first 312 bytes may differ; the comparison covers the rest of the memory.
    EXPECT_TRUE(std::equal(after.begin() + 312, after.end(), before.begin() + 312)) << "bytes past the block changed";

    // A second write knows the length and reads nothing first.
    const std::size_t mark = sim->frames("keyboard").size();
    EXPECT_EQ(SendKeyBlock(ch, DeviceKind::Keyboard, 0), result::Done);
    // Eight frames: begin, six chunks, end. There is no 0x03, because the size was kept from the
    // first write.
    EXPECT_EQ(sentSince("keyboard", mark).size(), 8u);
}

// 171 slots × 3 = 513 bytes, one more than the 512 the channel holds.
TEST_F(KeyIoTest, KeyboardWithMoreSlotsThanATransferIsNotWritten) {
    start({"--device", "keyboard", "--key-slots", "keyboard:171"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, 0x6556));
    // The information is read and the session is ended, but no chunk is sent.
    EXPECT_EQ(SendKeyBlock(ch, DeviceKind::Keyboard, 0), result::BadBlockIndex);
    const std::vector<Sent> expected = {{0x01, 0, 0}, {0x03, 33, 0}, {0x02, 0, 0}};
    EXPECT_EQ(sentSince("keyboard", 0), expected);
}

TEST_F(KeyIoTest, KeyboardWithMoreSlotsThanATransferShowsTheMessageAndReadsNothingMore) {
    start({"--device", "keyboard", "--key-slots", "keyboard:171"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, 0x6556));
    const KeyBlock before = keyBlock(DeviceKind::Keyboard, 0);
    std::vector<std::string> shown;
    int listened = 0;
    addKeyTablesReadListener([&](DeviceKind) { ++listened; });

    EXPECT_FALSE(ReadKeyTables(ch, DeviceKind::Keyboard, [&](std::string_view k) { shown.emplace_back(k); }));

    // The message key reaches the caller through the callback rather than as text.
    EXPECT_EQ(shown, std::vector<std::string>{"message_text_21"});
    // Only the information was read; the session the begin opened is ended.
    const std::vector<Sent> expected = {{0x01, 0, 0}, {0x03, 0x21, 0}, {0x02, 0, 0}};
    EXPECT_EQ(sentSince("keyboard", 0), expected);
    // The failed read leaves the block size at 512, not 513.
    EXPECT_EQ(ch.BlockSize(), 512);
    EXPECT_EQ(keyBlock(DeviceKind::Keyboard, 0), before);
    // Listeners are told only of a complete read.
    EXPECT_EQ(listened, 0);
}

TEST_F(KeyIoTest, MouseConnectionReadFillsTheFiveBlocksFromTheir126ByteOffsets) {
    start({"--device", "mouse"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, 0x7643));
    // Give each on-board block its own bytes in the device.
    for (unsigned i = 0; i < 5; ++i) {
        const auto bytes = pattern(126, static_cast<std::uint8_t>(40 * i + 1));
        // Writes the test pattern straight into block i through the command layer, bypassing
        // SendKeyBlock.
        ASSERT_EQ(cmd::WriteKeyBlock(ch, bytes.data(), i, bytes.size()), result::Done);
    }
    // Frames from these setup writes are skipped by starting the comparison at this mark.
    const std::size_t mark = sim->frames("mouse").size();
    std::vector<DeviceKind> listened;
    addKeyTablesReadListener([&](DeviceKind d) { listened.push_back(d); });

    ASSERT_TRUE(ReadKeyTables(ch, DeviceKind::Mouse));

    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto bytes = pattern(126, static_cast<std::uint8_t>(40 * i + 1));
        const KeyBlock& b = keyBlock(DeviceKind::Mouse, i);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), b.bytes.begin()));
    }
    const auto defaults = sim->memory("mouse", "defaultKeys");
    EXPECT_TRUE(std::equal(defaults.begin(), defaults.begin() + 512, defaultKeyBlock(DeviceKind::Mouse).bytes.begin()));
    EXPECT_EQ(deviceInfo(DeviceKind::Mouse).keySlots(), 8);
    EXPECT_EQ(listened, std::vector<DeviceKind>{DeviceKind::Mouse});

    // begin, information, 10 chunks of the factory table, 10 per block at i x 126, end
    std::vector<Sent> expected = {{0x01, 0, 0}, {0x03, 0x21, 0}};
    // 512 bytes in 56-byte chunks is ten reads: nine of 56 bytes and a last one of 8 at 504.
    for (int o = 0; o < 512; o += 56) expected.push_back({0x07, std::min(56, 512 - o), o});
    for (int i = 0; i < 5; ++i)
        for (int o = 0; o < 512; o += 56) expected.push_back({0x08, std::min(56, 512 - o), i * 126 + o});
    expected.push_back({0x02, 0, 0});
    EXPECT_EQ(sentSince("mouse", mark), expected);
}

TEST_F(KeyIoTest, FailuresKeepTheTablesAndEndTheSession) {
    // Frame 4 is the second chunk of the factory table read; frame 3 of the write is a chunk.
    start({"--device", "mouse", "--status-fe", "4", "--status-fe", "8"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, 0x7643));
    const KeyBlock defaultsBefore = defaultKeyBlock(DeviceKind::Mouse);
    int listened = 0;
    addKeyTablesReadListener([&](DeviceKind) { ++listened; });

    EXPECT_FALSE(ReadKeyTables(ch, DeviceKind::Mouse));
    // The refused read leaves the factory table as it was.
    EXPECT_EQ(defaultKeyBlock(DeviceKind::Mouse), defaultsBefore);
    EXPECT_EQ(listened, 0);
    auto sent = sentSince("mouse", 0);
    // The refusal stops the read after its second chunk. The session is still ended, making five
    // frames in all.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent.back(), (Sent{0x02, 0, 0}));

    // Frames 6-10: begin, three chunks (the second, frame 8, refused), end.
    EXPECT_EQ(SendKeyBlock(ch, DeviceKind::Mouse, 0), result::StatusFE);
    const std::vector<Sent> expected = {{0x01, 0, 0}, {0x09, 56, 0}, {0x09, 56, 56}, {0x02, 0, 0}};
    // Starting at index 5 skips the read's frames. After the refused second chunk, the write sends
    // the end frame instead of the last chunk.
    EXPECT_EQ(sentSince("mouse", 5), expected);
    // A pad block index is refused with BadBlockIndex.
    EXPECT_EQ(SendKeyBlock(ch, DeviceKind::Pad, 0), result::BadBlockIndex);
}

} // namespace
