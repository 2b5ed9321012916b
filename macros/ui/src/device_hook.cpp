/*
 * Captures keys and mouse buttons for the macro pages. With an X server it reads an InputTap,
 * woken through a QSocketNotifier on the tap's descriptor. Otherwise it installs an
 * application-wide Qt event filter, which catches keys only. install clears the old hook before
 * setting up the new one. Each event becomes the message number of the current mode: keys are sent
 * synchronously, buttons are posted. A connection to applicationStateChanged takes the keyboard
 * grab when the program becomes active and drops it when it does not.
 */
#include "kavrel/macros/device_hook.h"

#include "kavrel/input/input_tap.h"
#include "kavrel/os/diag.h"
#include "kavrel/ui/hub.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSocketNotifier>

namespace kavrel::macros {

// Every mode has its own keyboard message, but only the two macro modes have a mouse message. In
// the other modes button events are dropped.
unsigned hookKeyboardMessage(int mode) {
    switch (mode) {
    case HookMode::KbSingleKey: return 0x801;
    case HookMode::KbHitKey: return 0x802;
    case HookMode::KbMacro: return 0x803;
    case HookMode::MsSingleKey: return 0x810;
    case HookMode::MsHitKey: return 0x811;
    case HookMode::MsMacro: return 0x812;
    default: return 0;
    }
}

unsigned hookMouseMessage(int mode) {
    switch (mode) {
    case HookMode::KbMacro: return 0x804;
    case HookMode::MsMacro: return 0x813;
    default: return 0;
    }
}

CDeviceHook::CDeviceHook() {
    // By default messages go through ui::hub(). With no hub, send returns 0 and post does nothing.
    send_ = [](unsigned m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        ui::Hub* h = ui::hub();
        return h ? h->sendMessage(m, w, l) : 0;
    };
    post_ = [](unsigned m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (ui::Hub* h = ui::hub()) h->postMessage(m, w, l);
        return 0;
    };
    // The connection exists only under a QGuiApplication; without it the grab is updated only by
    // install.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this] { updateGrab(); });
}

CDeviceHook::~CDeviceHook() { remove(); }

void CDeviceHook::setTargets(Deliver send, Deliver post) {
    send_ = std::move(send);
    post_ = std::move(post);
}

bool CDeviceHook::openTap() {
    // The tap is opened at most once. A failure is remembered, so later calls return false without
    // trying again.
    if (tapTried_) return tap_ != nullptr;
    tapTried_ = true;
    // A Wayland window is no X window: an X tap would neither see its focus nor its keys.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) return false;
    tap_ = input::InputTap::open();
    if (!tap_) {
        os::debugLine("hook: no X server with XInput 2, capture limited to our own windows");
        return false;
    }
    // Parented to this object, so Qt deletes it along with the hook.
    notifier_ = new QSocketNotifier(tap_->fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    return true;
}

bool CDeviceHook::globalCapture() { return openTap(); }

bool CDeviceHook::keyboardGrabbed() const { return tap_ && tap_->keyboardGrabbed(); }

bool CDeviceHook::install(int mode, bool keyboard, bool mouse) {
    remove();
    bool global = openTap();
    // This runs after remove, so a false return leaves no hook installed, and mode_ keeps its
    // earlier value.
    if (mouse && !global) return false;
    if (global) {
        tap_->listen(keyboard, mouse);
    } else if (keyboard) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    mode_ = mode;
    keyboard_ = keyboard;
    mouse_ = mouse;
    updateGrab();
    // Delivers events the tap had already queued, so nothing waits for the next wake-up.
    onReadable();
    return true;
}

void CDeviceHook::remove() {
    if (tap_) {
        tap_->listen(false, false);
        onReadable(); // drop what was queued for the old listener
    }
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    keyboard_ = mouse_ = false;
}

void CDeviceHook::updateGrab() {
    if (!tap_) return;
    // The grab is wanted only while keys are being listened to and our application is active.
    bool want = keyboard_ && QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (want && !tap_->keyboardGrabbed()) {
        if (!tap_->grabKeyboard()) os::debugLine("hook: keyboard grab refused (another program holds one)");
    } else if (!want && tap_->keyboardGrabbed()) {
        tap_->ungrabKeyboard();
    }
}

void CDeviceHook::onReadable() {
    if (!tap_) return;
    tap_->drain([this](const input::TapEvent& e) { deliver(e); });
}

void CDeviceHook::deliver(const input::TapEvent& e) {
    if (e.kind == input::TapEvent::Kind::Key) {
        unsigned msg = keyboard_ ? hookKeyboardMessage(mode_) : 0;
        if (!msg) return;
        // The record is a local, so its address is valid only for the synchronous send_ call. That
        // is why keys use send_ and not post_.
        input::KeyboardRecord record = e.key;
        send_(msg, e.message, reinterpret_cast<std::intptr_t>(&record));
    } else {
        unsigned msg = mouse_ ? hookMouseMessage(mode_) : 0;
        // The button goes by value in lParam, so posting it holds no pointer into this frame.
        if (msg) post_(msg, e.message, std::intptr_t(e.button));
    }
}

bool CDeviceHook::eventFilter(QObject* watched, QEvent* event) {
    // Non-key events, and every key when the keyboard is not wanted, pass on to normal handling.
    if (!keyboard_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QObject::eventFilter(watched, event);
    // A key event reaches the filter once per receiver it is offered to; take it at the window.
    if (!watched->isWindowType()) return true;
    auto* k = static_cast<QKeyEvent*>(event);
    // An X keycode with no mapping is reported as virtual key 0 with scan code 0.
    auto vk = input::virtualKeyOfXKeycode(k->nativeScanCode());
    bool press = event->type() == QEvent::KeyPress;
    input::KeyboardRecord record;
    record.vkCode = vk ? vk->vk : 0;
    record.scanCode = vk ? vk->scan : 0;
    record.flags = (vk && vk->extended ? input::kKeyFlagExtended : 0) | (press ? 0 : input::kKeyFlagUp);
    record.time = std::uint32_t(k->timestamp());
    // Alt held without Ctrl gives the Sys message variants.
    bool alt = k->modifiers().testFlag(Qt::AltModifier) && !k->modifiers().testFlag(Qt::ControlModifier);
    unsigned wParam = press ? (alt ? input::KeyMessage::SysDown : input::KeyMessage::Down)
                            : (alt ? input::KeyMessage::SysUp : input::KeyMessage::Up);
    if (unsigned msg = hookKeyboardMessage(mode_)) send_(msg, wParam, reinterpret_cast<std::intptr_t>(&record));
    // Returns true, so the key is consumed and no widget receives it while listening.
    return true;
}

CDeviceHook& deviceHook() {
    // Never deleted, so it outlives every caller, destructors at exit included.
    static CDeviceHook* hook = new CDeviceHook(); // lives as long as the program
    return *hook;
}

bool setDeviceHook(int mode, bool on, bool keyboard, bool mouse) {
    if (!on) {
        deviceHook().remove();
        return true;
    }
    return deviceHook().install(mode, keyboard, mouse);
}

} // namespace kavrel::macros
