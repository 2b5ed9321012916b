// The single-key capture of the button page through the program's input hook on a private X
// server: keys injected with XTEST while the window is active are assigned to the button.
#include "../app/app_fixture.h"

#include "kavrel/keys/key_page.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/lighting/live.h"
#include "kavrel/macros/device_hook.h"
#include "kavrel/mouse/live.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

// Xlib's macros (BadLength, ...) last, after every header that uses those words.
#include "xvfb.h"
#include <X11/XF86keysym.h>

namespace kavrel::keys {
namespace {

namespace st = kavrel::skin::testing;

class KeyCaptureXvfbTest : public app::test::AppTest {
protected:
    static void SetUpTestSuite() {
        x_ = new test::Xvfb();
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The program's X connections (Qt's, the input tap's) live until the process ends and
        // end it with an error once their server is gone: the server is stopped after the
        // results are out, and the process leaves without running its exit handlers.
        ::testing::UnitTest::GetInstance()->listeners().Append(new StopServerAtEnd);
    }
    struct StopServerAtEnd : ::testing::EmptyTestEventListener {
        void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
            std::fflush(nullptr);
            delete x_;
            std::_Exit(unit.Passed() ? 0 : 1);
        }
    };
    void SetUp() override {
        ASSERT_TRUE(x_ && x_->ok());
        AppTest::SetUp();
        resetKeyState();
        mouse::resetMouseState();
        lighting::resetLightingState();
    }
    KeyFunction slot5() { return keyBlock(DeviceKind::Mouse, 0).slot(5); }
    static test::Xvfb* x_;
};
test::Xvfb* KeyCaptureXvfbTest::x_ = nullptr;

TEST_F(KeyCaptureXvfbTest, KeysInjectedOnTheDesktopAreAssigned) {
    start();
    showNow();
    window->activate();
    ASSERT_TRUE(st::waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    ASSERT_TRUE(macros::deviceHook().globalCapture());
    keyBlock(DeviceKind::Mouse, 0) = defaultKeyBlock(DeviceKind::Mouse);
    ASSERT_TRUE(st::click(*window, "ms_tab"));
    ASSERT_TRUE(st::click(*window, "ms_key_Op_tab"));
    ASSERT_TRUE(st::click(*window, "ms_key_5"));
    ASSERT_TRUE(st::selectItem(*window, "ms_key_fct_combo", 6));
    ASSERT_TRUE(st::waitUntil([] { return macros::deviceHook().keyboardInstalled(); }));

    // The numeric pad's Enter is Enter with the extended flag: usage 0x58.
    x_->tap(XK_KP_Enter);
    EXPECT_TRUE(st::waitUntil([&] { return slot5() == KeyFunction{0x20, 0x00, 0x58}; }, 3000));
    // Volume Up is a media key: nothing is assigned.
    x_->tap(XF86XK_AudioRaiseVolume);
    x_->tap(XK_Control_R);
    EXPECT_TRUE(st::waitUntil([&] { return slot5() == KeyFunction{0x20, 0x10, 0x00}; }, 3000));
    x_->tap(XK_b);
    EXPECT_TRUE(st::waitUntil([&] { return slot5() == KeyFunction{0x20, 0x00, 0x05}; }, 3000));

    // Leaving the page releases the hook; keys no longer reach the button.
    ASSERT_TRUE(st::click(*window, "ms_rich_Op_tab"));
    EXPECT_TRUE(st::waitUntil([] { return !macros::deviceHook().keyboardInstalled(); }));
    EXPECT_FALSE(keyEditorState(DeviceKind::Mouse).capture);
    x_->tap(XK_c);
    st::processEvents(200);
    EXPECT_EQ(slot5(), (KeyFunction{0x20, 0x00, 0x05}));
}

} // namespace
} // namespace kavrel::keys
