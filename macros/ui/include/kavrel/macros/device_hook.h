// CDeviceHook: while a page listens, every key and mouse button of the desktop becomes a hook
// message to the main window, on the UI thread: keyboard messages are sent (lParam points at an
// input::KeyboardRecord valid during the call), mouse messages posted (lParam: the X button).
//
// Keys are withheld from other programs (a keyboard grab) only while one of our windows is the
// active one; the grab goes the moment it is not, so the desktop's keyboard is never locked.
// Without an X server (a Wayland session) capture is not global: keys pressed in our own windows
// are delivered the same way, mouse buttons not at all.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kavrel::input {
class InputTap;
struct TapEvent;
} // namespace kavrel::input

namespace kavrel::macros {

namespace HookMode {
inline constexpr int KbSingleKey = 1;
inline constexpr int KbHitKey = 2;
inline constexpr int KbMacro = 4;
inline constexpr int MsSingleKey = 16;
inline constexpr int MsHitKey = 32;
inline constexpr int MsMacro = 64;
} // namespace HookMode

// The message numbers of a mode (0 when the mode has none).
unsigned hookKeyboardMessage(int mode);
unsigned hookMouseMessage(int mode);

class CDeviceHook : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<std::intptr_t(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)>;

    CDeviceHook();
    ~CDeviceHook() override;

    // Removes any hooks, then listens to the keyboard and/or the mouse for `mode`. False (mode not
    // stored) when a wanted hook cannot be had: the mouse without an X server.
    bool install(int mode, bool keyboard, bool mouse);
    void remove();

    int mode() const { return mode_; }
    bool keyboardInstalled() const { return keyboard_; }
    bool mouseInstalled() const { return mouse_; }
    // True when an X server with XInput 2 answers: capture sees the whole desktop.
    bool globalCapture();
    bool keyboardGrabbed() const;

    // Where the messages go; by default the main window through ui::hub().
    void setTargets(Deliver send, Deliver post);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool openTap();
    void onReadable();
    void deliver(const input::TapEvent& e);
    void updateGrab();

    std::unique_ptr<input::InputTap> tap_;
    QSocketNotifier* notifier_ = nullptr;
    bool tapTried_ = false;
    int mode_ = 0;
    bool keyboard_ = false;
    bool mouse_ = false;
    bool filtering_ = false;
    Deliver send_;
    Deliver post_;
};

// The program's one hook (created on first use, UI thread).
CDeviceHook& deviceHook();
// install on, remove off (whatever the other arguments), as the main window wraps it.
bool setDeviceHook(int mode, bool on, bool keyboard, bool mouse);

} // namespace kavrel::macros
