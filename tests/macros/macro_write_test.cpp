// End to end with the emulator: a macro made on the page, assigned to a mouse button and written
// with the button settings; the emulated mouse holds the patterns, the macro image and the key block.
#include "../app/app_fixture.h"

#include "../device/devsim.h"

#include "kavrel/device/hid_device.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/keys/key_io.h"
#include "kavrel/keys/key_page.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/macros/macro_page.h"

namespace kavrel::app::test {
namespace {

// Fixture that starts an emulated mouse and points HID enumeration only at it, so the app's mouse
// channel can open it like a real device.
class MacroWriteTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        sim = std::make_unique<kavrel::testing::Devsim>(std::vector<std::string>{"--device", "mouse"});
        ASSERT_TRUE(sim->ready());
        // Restricts HID lookups to the emulator's folder. TearDown clears this again.
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
    }
    void TearDown() override {
        AppTest::TearDown();
        // The roots and the key state are cleared after the app fixture's own teardown, so the
        // next test starts without them.
        hid::setRoots({});
        keys::resetKeyState();
    }
    bool connectMouse() {
        DeviceChannel& ch = window->mouseChannel();
        // An existing connection is reused as it is.
        if (ch.IsConnected()) return true;
        HidDevice& d = ch.Device();
        if (!d.EnumerateInterfaces()) return false;
        bool ok = false;
        // Tries each interface in turn and keeps the first whose product id, usage page and usage
        // match the channel. Each non-matching one is closed, and the path list is freed either
        // way.
        while (auto p = d.NextInterfacePath()) {
            if (d.Open(*p, true, true, true, false) && d.Attributes().productId == ch.ProductId() &&
                d.Capabilities().usagePage == ch.UsagePage() && d.Capabilities().usage == ch.Usage()) {
                ch.connected = ok = true;
                break;
            }
            d.Close();
        }
        d.FreeInterfacePaths();
        return ok;
    }
    std::unique_ptr<kavrel::testing::Devsim> sim;
};

TEST_F(MacroWriteTest, MacroAssignedToAButtonReachesTheMouse) {
    start();
    showNow();
    ASSERT_TRUE(connectMouse());
    // Loads the mouse's own key tables first, so keyBlock holds them before slot 4 is changed.
    ASSERT_TRUE(keys::ReadKeyTables(window->mouseChannel(), DeviceKind::Mouse));
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_tab")));
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_macro_Op_tab")));
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_macro_btn_name_add")));
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_macro_btn_shubiao")));
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_macro_inset_leftkey_btn")));
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_macro_inset_leftkeydown_btn")));
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_macro_inset_leftkeyup_btn")));
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_macro_btn_save")));
    // Button 4 plays macro 0 once.
    keys::keyBlock(DeviceKind::Mouse, 0).setSlot(4, {keys::KeyType::Macro, 0, 1});

    ASSERT_TRUE(keys::writeKeySettings(DeviceKind::Mouse));

    const std::vector<std::uint8_t> image = {0xAA, 0x55, 0x1E, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0x12, 0x00, 0x02, 0x00, 0x00, 0x00,
                                             50, 0, 0x81, 0x01, 50, 0, 0x01, 0x01};
    // Only the image's length is compared, so the memory after it may hold anything.
    const auto macro = sim->memory("mouse", "macro");
    ASSERT_GE(macro.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), macro.begin()));
    const auto recoil = sim->memory("mouse", "recoil");
    ASSERT_GE(recoil.size(), 6u);
    EXPECT_EQ(recoil[0], 0xAA);
    // Bytes 2 and 3 are read together as one little-endian 16-bit value.
    EXPECT_EQ(recoil[2] | recoil[3] << 8, 2920);
    const auto blocks = sim->memory("mouse", "keyBlocks");
    ASSERT_GE(blocks.size(), 15u);
    // Bytes 12 to 14 must hold the three fields set on slot 4 of block 0.
    EXPECT_EQ(blocks[12], keys::KeyType::Macro);
    EXPECT_EQ(blocks[13], 0);
    EXPECT_EQ(blocks[14], 1);
}

} // namespace
} // namespace kavrel::app::test
