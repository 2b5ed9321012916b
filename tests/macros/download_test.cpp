// Macro and recoil images written before the key block, against the emulator process: the exact
// frames on the wire, the bytes the device holds, and what stops the write.
#include <gtest/gtest.h>

#include <memory>

#include "../device/devsim.h"
#include "kavrel/device/protocol.h"
#include "kavrel/keys/key_io.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/macros/downloads.h"
#include "kavrel/macros/macro_image.h"
#include "kavrel/macros/macro_store.h"
#include "kavrel/macros/recoil.h"
#include "kavrel/os/ini.h"
#include "temp_dir.h"

namespace kavrel::macros {
namespace {

using testing::Devsim;

// Frame summary as built by sent(); PrintTo shows the command in hex in failure messages.
struct Sent {
    int command, length, address;
    bool operator==(const Sent&) const = default;
};
void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{0x" << std::hex << s.command << std::dec << ", " << s.length << ", " << s.address << "}";
}

// isDown follows bit 0x80 of kind: 0x8A gives down and 0x0A gives up. The text is the same for
// every action, so only delay, kind and code differ.
MacroAction act(unsigned delay, std::uint8_t kind, std::uint8_t code) {
    MacroAction a;
    a.setDelay(delay);
    a.kind = kind;
    a.code = code;
    a.isDown = (kind & 0x80) ? 1 : 0;
    a.text = "keyboard_key_A";
    return a;
}

class DownloadTest : public ::testing::Test {
protected:
    // Starts the emulator with one device plus the extra options. The channel connects to the
    // first interface whose product id and usage page match, and the others are closed.
    // ReadInformation fills the device information that sizes the key block: 3 bytes per key slot
    // for a keyboard, so 312 for 104 slots. from_ marks the connection's frames, so sent() returns
    // only what the write causes.
    void start(DeviceKind device, std::vector<std::string> extra = {}) {
        device_ = device;
        name_ = device == DeviceKind::Mouse ? "mouse" : "keyboard";
        std::vector<std::string> args = {"--device", name_};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<Devsim>(args);
        ASSERT_TRUE(sim_->ready());
        hid::setRoots(hid::virtualOnly(sim_->dir().string()));
        const std::uint16_t pid = device == DeviceKind::Mouse ? 0x7643 : 0x6556;
        ch_.SetIdentity(0x0C45, pid, 0x92, 0xFF1C);
        HidDevice& d = ch_.Device();
        ASSERT_TRUE(d.EnumerateInterfaces());
        while (auto p = d.NextInterfacePath()) {
            if (!d.Open(*p, true, true, true, false)) continue;
            if (d.Attributes().productId == pid && d.Capabilities().usagePage == 0xFF1C) {
                ch_.connected = true;
                break;
            }
            d.Close();
        }
        d.FreeInterfacePaths();
        ASSERT_TRUE(ch_.IsConnected());
        ASSERT_EQ(cmd::ReadInformation(ch_, keys::deviceInfo(device)), result::Done);
        if (device == DeviceKind::Keyboard) ch_.SetBlockSize(3 * keys::deviceInfo(device).keySlots());
        from_ = sim_->frames(name_).size();
        store_ = std::make_unique<MacroStore>(dir_.path(), device);
    }
    void TearDown() override {
        // The steps are cleared because the registered step holds references into this fixture.
        keys::clearPreKeyWriteSteps();
        hid::setRoots({});
        keys::resetKeyState();
    }
    void addMacro(const std::vector<MacroAction>& actions) {
        ASSERT_EQ(store_->add(), StoreStatus::Ok);
        // Saves into the newest slot, count() - 1, so macros keep the order they were added in.
        ASSERT_EQ(store_->save(store_->count() - 1, actions), StoreStatus::Ok);
    }
    // The whole key write as the key pages run it: the steps, then the key block.
    int writeKeys(const PatternStore* patterns) {
        // Only this one step runs. Its messages are kept as "key", or as "key:n" when n is zero or
        // more.
        keys::clearPreKeyWriteSteps();
        keys::addPreKeyWriteStep([&](DeviceChannel& ch, DeviceKind d) {
            return writeBeforeKeyBlock(ch, d, *store_, patterns, [&](std::string_view k, int n) {
                messages_.push_back(std::string(k) + (n >= 0 ? ":" + std::to_string(n) : ""));
            });
        });
        int pre = keys::runPreKeyWriteSteps(ch_, device_);
        // If the step fails, its result is returned and the key block is never sent.
        if (pre != result::Done) return pre;
        return keys::SendKeyBlock(ch_, device_, 0);
    }
    std::vector<Sent> sent(std::vector<testing::Frame>* raw = nullptr) {
        std::vector<Sent> out;
        auto frames = sim_->frames(name_);
        for (std::size_t i = from_; i < frames.size(); ++i) {
            const auto& f = frames[i].out;
            // Byte 3 holds the command and byte 4 the length; bytes 5 and 6 hold the address, low
            // byte first.
            out.push_back({f[3], f[4], f[5] | f[6] << 8});
            if (raw) raw->push_back(frames[i]);
        }
        return out;
    }
    std::vector<std::uint8_t> payloadOf(const std::vector<testing::Frame>& raw, int command) {
        std::vector<std::uint8_t> out;
        for (const auto& f : raw)
            if (f.out[3] == command) out.insert(out.end(), f.out.begin() + 8, f.out.begin() + 8 + f.out[4]);
        return out;
    }

    test::TempDir dir_;
    DeviceKind device_ = DeviceKind::Mouse;
    std::string name_;
    std::unique_ptr<Devsim> sim_;
    DeviceChannel ch_;
    std::unique_ptr<MacroStore> store_;
    std::size_t from_ = 0;
    std::vector<std::string> messages_;
};

// Begin, then key-block chunks of 56, 56 and 14 bytes at 0, 56 and 112 (126 bytes in all), then
// end.
const std::vector<Sent> kMouseKeyBlock = {{0x01, 0, 0}, {0x09, 56, 0}, {0x09, 56, 56}, {0x09, 14, 112}, {0x02, 0, 0}};

TEST_F(DownloadTest, OneMacroOfThreeActionsThenTheKeyBlock) {
    start(DeviceKind::Mouse);
    // Three actions make the image 16 + 2 + 4 + 4 x 3 = 34 bytes: one 0x15 frame of 34 between its
    // own begin and end.
    addMacro({act(50, 0x8A, 4), act(300, 0x0A, 4), act(0, 0x81, 1)});
    ASSERT_EQ(writeKeys(nullptr), result::Done);
    std::vector<testing::Frame> raw;
    std::vector<Sent> expected = {{0x01, 0, 0}, {0x15, 34, 0}, {0x02, 0, 0}};
    expected.insert(expected.end(), kMouseKeyBlock.begin(), kMouseKeyBlock.end());
    EXPECT_EQ(sent(&raw), expected);
    // The total, 34, sits at bytes 2 and 3 and the macro count at byte 4. Macro 0's offset, 18,
    // sits at byte 16 and its action count, 3, at 18. Each action follows as delay low, delay
    // high, kind, code; 300 is 44 + 1 x 256.
    const std::vector<std::uint8_t> image = {0xAA, 0x55, 0x22, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0x12, 0x00, 0x03, 0x00, 0x00, 0x00,
                                             50, 0, 0x8A, 4, 44, 1, 0x0A, 4, 0, 0, 0x81, 1};
    EXPECT_EQ(payloadOf(raw, 0x15), image);
    // The emulator's macro memory must start with the same bytes.
    auto held = sim_->memory(name_, "macro");
    ASSERT_GE(held.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), held.begin()));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(DownloadTest, OffsetsOfTwoMacros) {
    // Two offsets at bytes 16 and 18 end at 20. Macro 0 takes 4 header bytes, so macro 1 starts at
    // 24 with a count of 2 and two actions, 36 bytes in all.
    start(DeviceKind::Keyboard, {"--key-slots", "keyboard:104"});
    addMacro({});
    addMacro({act(1, 0x89, 2), act(0, 0x09, 2)});
    ASSERT_EQ(writeKeys(nullptr), result::Done);
    std::vector<testing::Frame> raw;
    auto s = sent(&raw);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[1], (Sent{0x15, 36, 0}));
    auto image = payloadOf(raw, 0x15);
    ASSERT_EQ(image.size(), 36u);
    EXPECT_EQ(image[2], 36);
    EXPECT_EQ(image[4], 2);
    EXPECT_EQ(image[16], 20); // macro 0 at 20: count 0
    EXPECT_EQ(image[18], 24); // macro 1 at 24
    EXPECT_EQ(image[24], 2);
    EXPECT_EQ(payloadOf(raw, 0x09).size(), 312u); // the key block follows
}

TEST_F(DownloadTest, CapacityCheck) {
    // 256 bytes of macro memory. L = 16 + 6 + 4 x 70 = 302 is too large by 46: remove 12.
    start(DeviceKind::Mouse, {"--macro-units", "mouse:2"});
    addMacro(std::vector<MacroAction>(70, act(10, 0x8A, 4)));
    EXPECT_NE(writeKeys(nullptr), result::Done);
    EXPECT_EQ(messages_, (std::vector<std::string>{"message_text_16:12"}));
    // The capacity check runs before the begin frame, so nothing is sent.
    EXPECT_TRUE(sent().empty()); // neither the image nor the key block

    // L = 16 + 6 + 4 x 58 = 254 fits (and 256 would too).
    messages_.clear();
    ASSERT_EQ(store_->save(0, std::vector<MacroAction>(58, act(10, 0x8A, 4))), StoreStatus::Ok);
    EXPECT_EQ(writeKeys(nullptr), result::Done);
    EXPECT_TRUE(messages_.empty());
    // The 254-byte image goes out in chunks, the first 56 bytes long.
    EXPECT_EQ(sent()[1], (Sent{0x15, 56, 0}));
}

TEST_F(DownloadTest, NoMacrosWritesOnlyTheKeyBlock) {
    start(DeviceKind::Mouse);
    ASSERT_EQ(writeKeys(nullptr), result::Done);
    EXPECT_EQ(sent(), kMouseKeyBlock);
}

TEST_F(DownloadTest, FailedImageStopsBeforeTheKeyBlock) {
    // Frame 2 after the information read is the first image chunk: answered with status 0xFF.
    start(DeviceKind::Mouse, {"--status-ff", "mouse:3"});
    addMacro({act(50, 0x8A, 4), act(0, 0x0A, 4)});
    EXPECT_NE(writeKeys(nullptr), result::Done);
    EXPECT_EQ(messages_, (std::vector<std::string>{std::string(kWriteFailedKey)}));
    auto s = sent();
    ASSERT_FALSE(s.empty());
    for (const auto& f : s) EXPECT_NE(f.command, 0x09); // the key block was not written
    EXPECT_EQ(s.back(), (Sent{0x02, 0, 0}));             // the session was ended
}

TEST_F(DownloadTest, DamagedMacroFileGivesMatchingCounts) {
    start(DeviceKind::Keyboard, {"--key-slots", "keyboard:104"});
    addMacro({});
    // The file claims 9 actions, but entry 1 is unreadable, entries 3 to 8 are absent, and only
    // entries 0 and 2 parse.
    test::writeBytes(dir_ / "name_1.mac", "[MACROACTIONCOUNT]\r\ncount=9\r\n[MACROACTION]\r\n"
                                          "0=5,0,138,4,1,keyboard_key_A\r\n1=bad\r\n2=0,0,10,4,0,keyboard_key_A\r\n");
    addMacro({act(0, 0x8A, 5)});
    BuiltImage image = buildMacroImage(*store_);
    // Two actions made it from macro 0 (the rest missing or unreadable); macro 1 has its one.
    ASSERT_EQ(image.bytes.size(), 16u + 12u + 4u * 3u);
    EXPECT_GE(image.skipped, 1u);
    EXPECT_EQ(image.bytes[2], 40);
    EXPECT_EQ(image.bytes[20], 2);   // count of macro 0
    EXPECT_EQ(image.bytes[16 + 2], 32); // macro 1 right after macro 0's two actions
    EXPECT_EQ(image.bytes[32], 1);
}

TEST_F(DownloadTest, FourFullRecoilPatternsFirst) {
    start(DeviceKind::Mouse);
    PatternStore patterns(dir_.path(), std::filesystem::path(KAVREL_BINARY_DIR) / "bin");
    patterns.prepare();
    addMacro({act(0, 0x81, 1)});
    ASSERT_EQ(writeKeys(&patterns), result::Done);
    std::vector<testing::Frame> raw;
    auto s = sent(&raw);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[0].command, 0x01);
    EXPECT_EQ(s[1], (Sent{0x17, 56, 0}));
    auto recoil = payloadOf(raw, 0x17);
    // 2920 = 16 + 4 x 2 offset bytes + 4 x (4 + 180 x 4), which is 24 + 4 x 724.
    ASSERT_EQ(recoil.size(), 2920u);
    EXPECT_EQ(recoil[2] | recoil[3] << 8, 2920);
    EXPECT_EQ(recoil[4], 4);
    EXPECT_EQ(recoil[16] | recoil[17] << 8, 24);                  // first pattern after 4 offsets
    EXPECT_EQ(recoil[18] | recoil[19] << 8, 24 + 4 + 180 * 4);    // the second after 180 actions
    auto held = sim_->memory(name_, "recoil");
    EXPECT_TRUE(std::equal(recoil.begin(), recoil.end(), held.begin()));
    // Then the macros, then the key block.
    std::vector<int> order;
    // Consecutive frames with the same command are collapsed, so only the order of the three
    // writes is compared.
    for (const auto& f : s)
        if (f.command == 0x17 || f.command == 0x15 || f.command == 0x09)
            if (order.empty() || order.back() != f.command) order.push_back(f.command);
    EXPECT_EQ(order, (std::vector<int>{0x17, 0x15, 0x09}));
}

} // namespace
} // namespace kavrel::macros
