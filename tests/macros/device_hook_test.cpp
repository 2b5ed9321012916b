// The capture on a private X server with a real Qt window: XTEST input reaches the hook messages
// on the UI thread, recording turns them into actions, and the keyboard grab follows the focus.
#include "kavrel/input/input_tap.h"
#include "kavrel/macros/device_hook.h"
#include "kavrel/macros/macro_store.h"
#include "kavrel/macros/recorder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <X11/XF86keysym.h>

#include <thread>

#include "temp_dir.h"
#include "xvfb.h"

namespace kavrel::macros {
namespace {

using namespace std::chrono_literals;

// One hook message as the test saw it. record holds a copy of the keyboard record for messages
// from the first target; lParam holds the raw value for posted ones.
struct Message {
    unsigned msg;
    std::uintptr_t wParam;
    input::KeyboardRecord record;
    std::intptr_t lParam;
};

class DeviceHookTest : public ::testing::Test {
protected:
    // One X server and one QApplication serve the whole suite. The server is started first, and
    // the xcb platform is forced so Qt uses it. argc and argv are static because QApplication
    // keeps references to them while it lives.
    static void SetUpTestSuite() {
        x_ = new test::Xvfb();
        ASSERT_TRUE(x_->ok());
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "macros_hook_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation: the application goes before the X server it uses.
        delete app_;
        delete x_;
    }

    // Each test gets a fresh shown window and waits until the application is active, since the
    // keyboard grab follows activation. Only then is a new hook made.
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 200);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
        hook_ = std::make_unique<CDeviceHook>();
        hook_->setTargets(
            [this](unsigned m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                // The record behind l is copied at once, so the stored message keeps its values
                // after the call returns.
                messages_.push_back({m, w, *reinterpret_cast<const input::KeyboardRecord*>(l), 0});
                onMessage(messages_.back());
                return 0;
            },
            [this](unsigned m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                // Posted: handled later on the UI thread.
                QMetaObject::invokeMethod(app_, [this, m, w, l] {
                    // This runs on a later event-loop pass, which is why the tests pump or use
                    // waitFor before reading messages_.
                    messages_.push_back({m, w, {}, l});
                    onMessage(messages_.back());
                }, Qt::QueuedConnection);
                return 0;
            });
    }
    void TearDown() override {
        // The hook goes before the window. Events are then pumped, so queued handlers and X
        // traffic settle before the next test.
        hook_.reset();
        window_.reset();
        pump(50ms);
    }

    template <class F>
    static bool waitFor(F done, std::chrono::milliseconds limit = 3000ms) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limit.count()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    static void pump(std::chrono::milliseconds d) {
        QElapsedTimer t;
        t.start();
        // Runs events for the whole duration, whatever the state, so that real time passes between
        // injected inputs.
        while (t.elapsed() < d.count()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
    }
    // Injects, then keeps the UI thread running for `after` (the events arrive meanwhile).
    void key(KeySym sym, bool press, std::chrono::milliseconds after = 0ms) {
        // The pump after the injection spaces the events in time, so the recorded delays come from
        // the after values.
        x_->key(x_->keycode(sym), press);
        pump(after);
    }

    // The recording a macro page does with the messages.
    void onMessage(const Message& m) {
        std::optional<MacroAction> a;
        // Only the two MsMacro message ids produce rows; any other message is kept in messages_
        // but not recorded. wParam is passed to the recorder as the event's state.
        if (m.msg == hookKeyboardMessage(HookMode::MsMacro)) a = recorder_.keyEvent(unsigned(m.wParam), m.record.vkCode, m.record.flags);
        else if (m.msg == hookMouseMessage(HookMode::MsMacro)) a = recorder_.mouseEvent(unsigned(m.wParam), true);
        // takeDelay gets the milliseconds since startRecording and the fixed option; append stores
        // the action with that delay.
        if (a) Recorder::append(rows_, *a, recorder_.takeDelay(std::uint64_t(clock_.elapsed()), fixed_));
    }
    void startRecording(bool fixed) {
        // The clock starts before the hook is installed with keyboard and mouse, so delays are
        // measured from this point.
        clock_.start();
        recorder_.start(0);
        fixed_ = fixed;
        ASSERT_TRUE(hook_->install(HookMode::MsMacro, true, true));
    }

    static test::Xvfb* x_;
    static QApplication* app_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<CDeviceHook> hook_;
    std::vector<Message> messages_;
    Recorder recorder_;
    std::vector<MacroAction> rows_;
    QElapsedTimer clock_;
    bool fixed_ = false;
};
// Both statics start null and are set in SetUpTestSuite.
test::Xvfb* DeviceHookTest::x_ = nullptr;
QApplication* DeviceHookTest::app_ = nullptr;

TEST_F(DeviceHookTest, RecordsKeysAndClicksWithTheirDelays) {
    startRecording(false);
    EXPECT_TRUE(hook_->globalCapture());
    // Although A is held for 700 ms, rows_[0] and rows_[1] expect a single press and a single
    // release.
    key(XK_a, true, 700ms); // held past the auto-repeat delay
    key(XK_a, false, 120ms);
    key(XK_KP_Enter, true, 300ms);
    key(XK_KP_Enter, false, 20ms);
    // The volume key produces no row. The six rows are A, numeric Enter and the left button, each
    // pressed and then released.
    key(XF86XK_AudioRaiseVolume, true);
    key(XF86XK_AudioRaiseVolume, false, 20ms);
    x_->button(9, true); // forward: not recorded
    x_->button(9, false);
    x_->button(1, true);
    x_->button(1, false);
    ASSERT_TRUE(waitFor([&] { return rows_.size() >= 6; }));
    pump(50ms);
    ASSERT_EQ(rows_.size(), 6u);
    EXPECT_EQ(rows_[0].text, "keyboard_key_A");
    EXPECT_EQ(rows_[0].kind, 0x8A);
    EXPECT_EQ(rows_[1].kind, 0x0A);
    EXPECT_EQ(rows_[2].text, "keyboard_key_Num Enter");
    EXPECT_EQ(rows_[2].code, 0x58);
    EXPECT_EQ(rows_[4].text, "mouse_key_left");
    EXPECT_EQ(rows_[5].kind, 0x01);
    // Measured between events: release of A -> Enter 120 ms, Enter press -> release 300 ms.
    EXPECT_GE(rows_[1].delay(), 115u);
    // A row's delay is the gap to the next event: the release of A carries the 120 ms before
    // Enter. The extra 150 ms allows for scheduling.
    EXPECT_LT(rows_[1].delay(), 120u + 150u);
    EXPECT_GE(rows_[2].delay(), 295u);
    EXPECT_LT(rows_[2].delay(), 300u + 150u);
    // The last row, the left button's release, has no following event and gets 0.
    EXPECT_EQ(rows_[5].delay(), 0u);
    // Keyboard messages carry the record; the extended flag marks numeric Enter.
    bool sawExtendedEnter = false;
    for (const auto& m : messages_)
        if (m.msg == 0x812 && m.record.vkCode == 0x0D && (m.record.flags & input::kKeyFlagExtended)) sawExtendedEnter = true;
    EXPECT_TRUE(sawExtendedEnter);

    // Saved and read back byte for byte.
    test::TempDir dir;
    // Saved as macro 0, which the store writes to name_1.mac. Loading must give equal rows, and
    // saving the loaded rows must reproduce the file byte for byte.
    MacroStore store(dir.path(), DeviceKind::Mouse);
    ASSERT_EQ(store.add(), StoreStatus::Ok);
    ASSERT_EQ(store.save(0, rows_), StoreStatus::Ok);
    const std::string bytes = test::readBytes(dir / "name_1.mac");
    EXPECT_EQ(MacroStore(dir.path(), DeviceKind::Mouse).load(0).actions, rows_);
    ASSERT_EQ(store.save(0, store.load(0).actions), StoreStatus::Ok);
    EXPECT_EQ(test::readBytes(dir / "name_1.mac"), bytes);
}

TEST_F(DeviceHookTest, FixedDelayOption) {
    startRecording(true);
    // Each key is held 30 ms and followed by 80 ms. With the fixed option, every row but the last
    // gets 50 regardless of the measured gaps.
    for (KeySym s : {XK_q, XK_w}) {
        key(s, true, 30ms);
        key(s, false, 80ms);
    }
    ASSERT_TRUE(waitFor([&] { return rows_.size() >= 4; }));
    std::vector<unsigned> delays;
    for (const auto& a : rows_) delays.push_back(a.delay());
    EXPECT_EQ(delays, (std::vector<unsigned>{50, 50, 50, 0}));
}

TEST_F(DeviceHookTest, GrabOnlyWhileOurWindowIsActive) {
    Display* d = x_->connection();
    // A second top-level window made on the test's own X connection. It selects key events, so the
    // keys it receives can be counted.
    Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 0, 200, 200, 0, 0, 0);
    XSelectInput(d, other, KeyPressMask | KeyReleaseMask);
    XMapWindow(d, other);
    XSync(d, False);
    // Flushes pending requests, then drains and counts the key events queued for that window.
    auto otherKeys = [&] {
        XSync(d, False);
        int n = 0;
        XEvent ev;
        while (XCheckWindowEvent(d, other, KeyPressMask | KeyReleaseMask, &ev)) ++n;
        return n;
    };

    // Keyboard only. With our window active, the grab is taken at once.
    ASSERT_TRUE(hook_->install(HookMode::KbSingleKey, true, false));
    EXPECT_TRUE(hook_->keyboardGrabbed());
    pump(100ms);
    EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive); // the grab does not deactivate us

    // Another program takes the focus: the grab goes at once and it gets its keys.
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(waitFor([&] { return !hook_->keyboardGrabbed(); }));
    // Drains events from before the focus change, so the next count covers only the C press and
    // release.
    otherKeys();
    messages_.clear();
    key(XK_c, true);
    key(XK_c, false, 50ms);
    EXPECT_EQ(otherKeys(), 2);
    ASSERT_TRUE(waitFor([&] { return messages_.size() >= 2; })); // still heard, not withheld
    EXPECT_EQ(messages_[0].msg, 0x801u);
    EXPECT_EQ(messages_[0].record.vkCode, unsigned('C'));

    // Back to our window: grabbed again; removing the hook releases it.
    window_->activateWindow();
    // Reactivating our window must bring the grab back; remove() then releases it before
    // returning.
    ASSERT_TRUE(waitFor([&] { return hook_->keyboardGrabbed(); }));
    hook_->remove();
    EXPECT_FALSE(hook_->keyboardGrabbed());
    XDestroyWindow(d, other);
    XSync(d, False);
}

TEST_F(DeviceHookTest, HiddenWindowDropsTheGrab) {
    // Hiding the window takes away activation, and the grab must follow.
    ASSERT_TRUE(hook_->install(HookMode::MsSingleKey, true, false));
    ASSERT_TRUE(hook_->keyboardGrabbed());
    window_->hide();
    ASSERT_TRUE(waitFor([&] { return !hook_->keyboardGrabbed(); }));
}

} // namespace
} // namespace kavrel::macros
