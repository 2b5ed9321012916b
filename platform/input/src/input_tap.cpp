#include "kavrel/input/input_tap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace kavrel::input {

namespace {

constexpr std::uint16_t kVkLeftCtrl = 0xA2, kVkRightCtrl = 0xA3, kVkLeftAlt = 0xA4, kVkRightAlt = 0xA5;
constexpr std::uint16_t kVkF10 = 0x79;

// Errors of this connection (a grab refused, the server going away during a request) must not
// end the program; Xlib's default handler exits.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

unsigned mouseMessageOfButton(unsigned button, bool press) {
    switch (button) {
    case 1: return press ? MouseMessage::LeftDown : MouseMessage::LeftUp;
    case 2: return press ? MouseMessage::MiddleDown : MouseMessage::MiddleUp;
    case 3: return press ? MouseMessage::RightDown : MouseMessage::RightUp;
    case 4: case 5: case 6: case 7: return press ? MouseMessage::Wheel : 0;
    case 8: case 9: return press ? MouseMessage::ExtraDown : MouseMessage::ExtraUp;
    default: return 0;
    }
}

struct InputTap::Impl {
    Display* display = nullptr;
    int xiOpcode = 0;
    bool ctrlDown[2] = {false, false};
    bool altDown[2] = {false, false};

    ~Impl() {
        if (display) XCloseDisplay(display);
    }
    Window root() const { return DefaultRootWindow(display); }

    TapEvent keyEvent(unsigned keycode, bool press, Time time) {
        TapEvent out;
        auto vk = virtualKeyOfXKeycode(keycode);
        out.kind = TapEvent::Kind::Key;
        out.key.vkCode = vk ? vk->vk : 0;
        out.key.scanCode = vk ? vk->scan : 0;
        out.key.flags = (vk && vk->extended ? kKeyFlagExtended : 0) | (press ? 0 : kKeyFlagUp);
        out.key.time = std::uint32_t(time);
        out.message = keyMessage(out.key.vkCode, press);
        return out;
    }

    // The Alt state decides between the plain and the system key messages, as the hook reports them.
    unsigned keyMessage(std::uint16_t vk, bool press) {
        bool alt = altDown[0] || altDown[1];
        bool ctrl = ctrlDown[0] || ctrlDown[1];
        bool sys = (alt && !ctrl) || vk == kVkF10 || vk == kVkLeftAlt || vk == kVkRightAlt;
        if (vk == kVkLeftAlt || vk == kVkRightAlt) altDown[vk == kVkRightAlt] = press;
        if (vk == kVkLeftCtrl || vk == kVkRightCtrl) ctrlDown[vk == kVkRightCtrl] = press;
        if (press) return sys ? KeyMessage::SysDown : KeyMessage::Down;
        return sys ? KeyMessage::SysUp : KeyMessage::Up;
    }
};

std::unique_ptr<InputTap> InputTap::open(const char* displayName) {
    static const bool handlerSet = [] {
        XSetErrorHandler(ignoreErrors);
        return true;
    }();
    (void)handlerSet;
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(displayName);
    if (!impl->display) return nullptr;
    // Held keys repeat as presses without releases, as a key hook reports them.
    XkbSetDetectableAutoRepeat(impl->display, True, nullptr);
    int event = 0, error = 0;
    if (!XQueryExtension(impl->display, "XInputExtension", &impl->xiOpcode, &event, &error)) return nullptr;
    // Raw events reach the root window during other clients' grabs from version 2.1 on.
    int major = 2, minor = 2;
    if (XIQueryVersion(impl->display, &major, &minor) != Success || (major == 2 && minor < 1)) return nullptr;
    return std::unique_ptr<InputTap>(new InputTap(std::move(impl)));
}

InputTap::InputTap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InputTap::~InputTap() {
    if (impl_ && impl_->display) {
        ungrabKeyboard();
        listen(false, false);
    }
}

int InputTap::fd() const { return ConnectionNumber(impl_->display); }

void InputTap::listen(bool keyboard, bool mouse) {
    if (!keyboard) ungrabKeyboard();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (keyboard) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    if (mouse) {
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask{};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(impl_->display, impl_->root(), &mask, 1);
    XFlush(impl_->display);
    keyboard_ = keyboard;
    mouse_ = mouse;
    if (!keyboard) {
        impl_->ctrlDown[0] = impl_->ctrlDown[1] = impl_->altDown[0] = impl_->altDown[1] = false;
    }
}

void InputTap::drain(const std::function<void(const TapEvent&)>& sink) {
    Display* d = impl_->display;
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        // While grabbed the server sends the keys to this connection as core events and no raw
        // key events: the grab's keys are the tap's keys.
        if ((ev.type == KeyPress || ev.type == KeyRelease) && grabbed_ && keyboard_) {
            sink(impl_->keyEvent(unsigned(ev.xkey.keycode), ev.type == KeyPress, ev.xkey.time));
            continue;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != impl_->xiOpcode) continue;
        if (!XGetEventData(d, &ev.xcookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
        TapEvent out;
        bool deliver = false;
        switch (ev.xcookie.evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease: {
            if (!keyboard_ || grabbed_) break;
            out = impl_->keyEvent(unsigned(raw->detail), ev.xcookie.evtype == XI_RawKeyPress, raw->time);
            deliver = true;
            break;
        }
        case XI_RawButtonPress:
        case XI_RawButtonRelease: {
            if (!mouse_) break;
            out.kind = TapEvent::Kind::Button;
            out.button = unsigned(raw->detail);
            out.message = mouseMessageOfButton(out.button, ev.xcookie.evtype == XI_RawButtonPress);
            deliver = out.message != 0;
            break;
        }
        default: break;
        }
        XFreeEventData(d, &ev.xcookie);
        if (deliver) sink(out);
    }
}

bool InputTap::grabKeyboard() {
    if (grabbed_) return true;
    int r = XGrabKeyboard(impl_->display, impl_->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    grabbed_ = r == GrabSuccess;
    return grabbed_;
}

void InputTap::ungrabKeyboard() {
    if (!grabbed_) return;
    XUngrabKeyboard(impl_->display, CurrentTime);
    XFlush(impl_->display);
    grabbed_ = false;
}

unsigned long InputTap::inputFocus() const {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(impl_->display, &w, &revert);
    return w;
}

void InputTap::sync() { XSync(impl_->display, False); }

} // namespace kavrel::input
