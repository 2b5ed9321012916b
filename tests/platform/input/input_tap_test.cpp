// The tap on a private X server, with input injected through XTEST while another client's
// window has the focus.
#include "kavrel/input/input_tap.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

#include "xvfb.h"

namespace kavrel::input {
namespace {

using namespace std::chrono_literals;

class InputTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok());
        tap_ = InputTap::open(x_.display().c_str());
        ASSERT_TRUE(tap_);
        // Another program's window, focused: the tap must see input aimed at it.
        Display* d = x_.connection();
        other_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0);
        XSelectInput(d, other_, KeyPressMask | KeyReleaseMask);
        XMapWindow(d, other_);
        XSync(d, False);
        XSetInputFocus(d, other_, RevertToParent, CurrentTime);
        XSync(d, False);
    }

    // Every event the tap delivers until `count` arrived or a second passed.
    std::vector<TapEvent> collect(std::size_t count) {
        std::vector<TapEvent> out;
        auto end = std::chrono::steady_clock::now() + 1s;
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{tap_->fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            tap_->drain([&](const TapEvent& e) { out.push_back(e); });
        }
        return out;
    }
    // Key events the other window received.
    int otherKeyEvents() {
        Display* d = x_.connection();
        XSync(d, False);
        int n = 0;
        XEvent ev;
        while (XCheckWindowEvent(d, other_, KeyPressMask | KeyReleaseMask, &ev)) ++n;
        return n;
    }

    test::Xvfb x_;
    std::unique_ptr<InputTap> tap_;
    Window other_ = 0;
};

TEST_F(InputTapTest, KeysOfTheWholeServer) {
    tap_->listen(true, false);
    tap_->sync();
    x_.tap(XK_a);
    x_.tap(XK_KP_Enter);
    x_.button(1, true); // not listening to the mouse
    x_.button(1, false);
    auto ev = collect(4);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].message, KeyMessage::Down);
    EXPECT_EQ(ev[0].key.vkCode, 0x41u);
    EXPECT_EQ(ev[0].key.flags, 0u);
    EXPECT_EQ(ev[1].message, KeyMessage::Up);
    EXPECT_EQ(ev[1].key.flags, kKeyFlagUp);
    EXPECT_EQ(ev[2].key.vkCode, 0x0Du);
    EXPECT_EQ(ev[2].key.flags, kKeyFlagExtended);
    EXPECT_EQ(ev[3].key.flags, kKeyFlagExtended | kKeyFlagUp);
    EXPECT_TRUE(collect(1).empty());
}

TEST_F(InputTapTest, AltMakesSystemKeys) {
    tap_->listen(true, false);
    tap_->sync();
    x_.key(x_.keycode(XK_Alt_L), true);
    x_.tap(XK_x);
    x_.key(x_.keycode(XK_Alt_L), false);
    x_.tap(XK_x);
    auto ev = collect(6);
    ASSERT_EQ(ev.size(), 6u);
    const unsigned expected[] = {KeyMessage::SysDown, KeyMessage::SysDown, KeyMessage::SysUp,
                                 KeyMessage::SysUp,   KeyMessage::Down,    KeyMessage::Up};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(ev[i].message, expected[i]) << i;
}

TEST_F(InputTapTest, ButtonsBecomeMouseMessages) {
    tap_->listen(false, true);
    tap_->sync();
    x_.tap(XK_a); // not listening to the keyboard
    for (unsigned b : {1u, 3u, 2u, 8u, 9u, 4u}) {
        x_.button(b, true);
        x_.button(b, false);
    }
    auto ev = collect(11);
    std::vector<unsigned> got;
    for (const auto& e : ev) got.push_back(e.message);
    // The wheel reports one message per notch, none for its release.
    EXPECT_EQ(got, (std::vector<unsigned>{0x201, 0x202, 0x204, 0x205, 0x207, 0x208, 0x20B, 0x20C, 0x20B, 0x20C,
                                           0x20A}));
    ASSERT_EQ(ev.size(), 11u);
    EXPECT_EQ(ev[6].button, 8u);
    EXPECT_EQ(ev[8].button, 9u);
}

TEST_F(InputTapTest, GrabWithholdsKeysButLocksStillToggle) {
    tap_->listen(true, false);
    tap_->sync();
    x_.tap(XK_b);
    EXPECT_EQ(otherKeyEvents(), 2);
    collect(2);

    ASSERT_TRUE(tap_->grabKeyboard());
    tap_->sync();
    unsigned before = 0, after = 0;
    XkbGetIndicatorState(x_.connection(), XkbUseCoreKbd, &before);
    x_.tap(XK_b);
    x_.tap(XK_Caps_Lock);
    EXPECT_EQ(collect(4).size(), 4u); // the tap still hears them
    EXPECT_EQ(otherKeyEvents(), 0);   // the other program does not
    XkbGetIndicatorState(x_.connection(), XkbUseCoreKbd, &after);
    EXPECT_NE(before & 1u, after & 1u); // Caps Lock toggled
    x_.tap(XK_Caps_Lock);

    tap_->ungrabKeyboard();
    tap_->sync();
    x_.tap(XK_b);
    EXPECT_EQ(otherKeyEvents(), 2);
    // Stopping the keyboard listening drops a grab too.
    ASSERT_TRUE(tap_->grabKeyboard());
    tap_->listen(false, false);
    EXPECT_FALSE(tap_->keyboardGrabbed());
}

TEST(InputTapOpen, NoServerMeansUnavailable) {
    EXPECT_FALSE(InputTap::open(":999"));
}

} // namespace
} // namespace kavrel::input
