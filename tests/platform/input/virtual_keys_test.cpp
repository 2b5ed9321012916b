#include "kavrel/input/virtual_keys.h"
#include "kavrel/keys/key_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace kavrel::input {
namespace {

// The virtual-key code a recorder or the single-key capture sees for an evdev code: numeric-pad
// Enter is Enter with the extended flag, which the tables call 0x101.
std::set<unsigned> reachableCodes() {
    std::set<unsigned> out;
    for (unsigned code = 0; code < 768; ++code)
        if (auto vk = virtualKeyOfEvdev(code)) out.insert(vk->vk == 0x0D && vk->extended ? keys::kVkNumEnter : vk->vk);
    return out;
}

TEST(VirtualKeys, EveryTableKeyCanBePressed) {
    const std::set<unsigned> reachable = reachableCodes();
    for (const auto& row : keys::virtualKeyTable()) {
        if (row.type == keys::KeyType::System) continue; // power keys never come from a key event
        EXPECT_TRUE(reachable.count(row.vk)) << row.nameKey;
    }
    for (std::size_t pos = 0; pos < keys::kKeyboardPositions; ++pos) {
        keys::KeyFunction f = keys::keyboardLayoutTable()[pos];
        if (f.type != keys::KeyType::Keyboard || (f.param1 == 0 && f.param2 == 0)) continue;
        const keys::VirtualKeyRow* row = keys::virtualKeyRowOfParams(f.param1, f.param2);
        if (!row) continue; // keys the virtual-key table does not name (the 0x64 ISO key) are checked below
        EXPECT_TRUE(reachable.count(row->vk)) << "position " << pos << " " << row->nameKey;
    }
    EXPECT_TRUE(reachable.count(0xE2)); // the key between left Shift and Z
}

TEST(VirtualKeys, CodesAndFlags) {
    struct Case {
        unsigned evdev;
        unsigned vk;
        bool extended;
    };
    const Case cases[] = {
        {28, 0x0D, false},  // Enter
        {96, 0x0D, true},   // numeric Enter
        {29, 0xA2, false},  // left Ctrl
        {97, 0xA3, true},   // right Ctrl
        {42, 0xA0, false},  // left Shift
        {54, 0xA1, false},  // right Shift
        {56, 0xA4, false},  // left Alt
        {100, 0xA5, true},  // right Alt
        {125, 0x5B, true},  // left Super
        {126, 0x5C, true},  // right Super
        {30, 0x41, false},  // A
        {11, 0x30, false},  // 0
        {82, 0x60, false},  // numeric 0
        {98, 0x6F, true},   // numeric /
        {103, 0x26, true},  // Up
        {115, 0xAF, true},  // Volume Up
        {164, 0xB3, true},  // play / pause
        {172, 0xAC, true},  // browser Home
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.evdev);
        auto vk = virtualKeyOfEvdev(c.evdev);
        ASSERT_TRUE(vk);
        EXPECT_EQ(vk->vk, c.vk);
        EXPECT_EQ(vk->extended, c.extended);
        EXPECT_EQ(virtualKeyOfXKeycode(c.evdev + 8)->vk, c.vk);
    }
    EXPECT_FALSE(virtualKeyOfEvdev(0));
    EXPECT_FALSE(virtualKeyOfEvdev(116)); // power
    EXPECT_FALSE(virtualKeyOfXKeycode(3));
    EXPECT_FALSE(virtualKeyOfEvdev(100000));
}

} // namespace
} // namespace kavrel::input
