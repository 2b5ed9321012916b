// What a feature folder's page logic sees of the main window, and how it hooks its handlers
// into the window's routing. The main window implements Hub; features never include the window
// class, so app/ stays a router and each page's code lives in its feature's folder.
//
// A feature offers `void install(ui::Hub&)` (or a few such functions); app/src/features.cpp
// calls them once, after the layout is built and before "windowinit". Several features may hook
// the same handler, timer or message: the hooks run in installation order. When the order
// between two features matters, one hooks and calls the other directly.
#pragma once

#include "kavrel/device/device_channel.h"
#include "kavrel/device/device_kind.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace kavrel::skin {
class Window;
struct Notification;
} // namespace kavrel::skin

namespace kavrel::ui {

// The owner a routed notification reaches (the routing table of the main window).
enum class Handler {
    None,               // not routed (the notification only reaches the base handling)
    // handled by the main window itself
    WindowInit,
    CaptionButton,      // closebtn, minbtn, maxbtn, restorebtn: end the handling
    SkinChooser,        // skinbtn: opens the skin chooser, then the click router runs on
    MainMenu,           // menubtn
    DpiButton,          // dpi_btn: layout DPI from the button's user data
    RenewDevice,        // renew_device: a diagnostic line only
    TabSwitch,          // device and feature tabs
    ProfilePanelHide,   // focus on a mouse page tab hides the open profile panel
    // feature handlers
    KeyAssignment,      // key pages: buttons, function combos and edits, hover on mouse keys
    LightingEditor,     // lighting pages: colour buttons, palettes, sliders, modes, checks
    MousePerformance,   // DPI page: DPI colours and sliders, report rate, lift-off, wheel, resets
    Recoil,             // recoil patterns
    MacroEditor,        // macro pages
    ProfileOperations,  // profile buttons and profile combos
    ProgramLinks,       // program links
};

class Hub {
public:
    virtual ~Hub() = default;

    // ---- UI thread only ----
    // The main window: controls by name (find), texts, timers of its own.
    virtual skin::Window& window() = 0;
    // The program's message box with a language key; 1 confirmed, 0 otherwise.
    virtual int showMessageKey(const QString& key) = 0;

    // ---- any thread ----
    virtual DeviceChannel& channel(DeviceKind d) = 0;
    // Marks the device's live settings record for timer 2's 100 ms write-back.
    virtual void markPendingWrite(DeviceKind d) = 0;
    // The window's numbered timers (each tick runs the timer's hooks on the UI thread).
    virtual void setTimer(int id, int ms) = 0;
    virtual void killTimer(int id) = 0;
    virtual void postMessage(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;
    virtual std::intptr_t sendMessage(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;
    // A preview animates on `page` (the name of a page control, for example "ms_deng_page"), or
    // has stopped. The window repaints only while it is shown and an animating page is on
    // screen, every 100 ms (timer 10), and then only those pages; with nothing animating it
    // sleeps. Say it when an animation starts and again when it ends (a lighting thread's UI
    // hand-over may call it for each step: repeats cost nothing). Tab switches, hiding and
    // minimising are followed by the window itself.
    virtual void setPreviewAnimating(const QString& page, bool animating) = 0;

    // ---- installation hooks (UI thread, from install functions) ----
    using RouteHook = std::function<void(const skin::Notification&)>;
    using TimerHook = std::function<void()>;
    // The result of a message is the last hook's.
    using MessageHook = std::function<std::intptr_t(std::uintptr_t wParam, std::intptr_t lParam)>;
    using InitHook = std::function<void()>;
    virtual void onRoute(Handler h, RouteHook hook) = 0;
    // A one-shot timer of the window (8, 9, 11, 12, 13) has been stopped before its hooks run.
    virtual void onTimer(int id, TimerHook hook) = 0;
    virtual void onMessage(unsigned msg, MessageHook hook) = 0;
    // Runs in "windowinit" where the device pages are initialised: after the layout exists,
    // before the device identities are set and the workers start.
    virtual void onInit(InitHook hook) = 0;
    // The interface language has changed: the stored language applied at the end of
    // "windowinit", or a switch from a menu. Texts a feature translated itself (rather than
    // leaving a language key on a control) are translated again here.
    virtual void onLanguage(InitHook hook) = 0;
};

// The hub of the running main window (null before it exists and after it is destroyed).
Hub* hub();
void setHub(Hub* h);

} // namespace kavrel::ui
