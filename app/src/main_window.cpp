/*
 * Main window of a skinned device-settings program: it builds the window, then turns skin
 * notifications, custom messages and timer ticks into calls on its own handlers or on bodies that
 * features register in three maps (messages, timers, routes). It owns the keyboard, mouse and pad
 * channels, the tray icon, the pop-up menu and the worker threads. Other threads reach it through
 * PostMessage and SendMessage, with the shared alive_ token and PendingSends keeping queued calls
 * from touching a destroyed window or blocking forever. Start-up runs Create, then initWindow,
 * then windowInit on the "windowinit" notification, and ends with the power watcher. Shutdown
 * stops the workers, cancels pending sends and posts one quit.
 */
#include "kavrel/app/main_window.h"

#include "kavrel/app/settings.h"
#include "main_hub.h"
#include "power_watcher.h"
#include "worker_threads.h"

#include "kavrel/device/protocol.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/operations.h"
#include "kavrel/mouse/live.h"
#include "kavrel/os/ini.h"
#include "kavrel/os/diag.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/thread.h"
#include "kavrel/ui/controls.h"
#include "kavrel/ui/copyright.h"
#include "kavrel/ui/msg_wnd.h"
#include "kavrel/ui/skin_frame.h"
#ifdef KAVREL_APP_HAVE_PROFILES
#include "kavrel/profiles/profile_list.h"
#endif

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <thread>

namespace kavrel::app {

namespace {

// Set at the end of control lookup in initWindow and cleared by the destructor only while it still
// points at that window; instance() reads it from any thread.
std::atomic<CMainWnd*> gMainWindow{nullptr};
// One "message_text_1" box at a time for each of its two callers.
std::atomic<bool> gWakeBoxOpen{false};
// showGuardedBox sets a flag with exchange, so a second request while that caller's box is open
// returns at once.
std::atomic<bool> gTrayBoxOpen{false};

constexpr const char* kTitle = "Drovik Morv TZ814";
// ARGB with full alpha; the starting selection of the three colour palettes in initWindow.
constexpr skin::Argb kPaletteStartColour = 0xFF0199CB;

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

// Case-insensitive match of a control or menu name against a Latin-1 literal.
bool sameName(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Deactivation reaches the window as its activation message; showing or restoring the window
// wakes the preview repaint.
class ActivationFilter : public QObject {
public:
    // The window is held by raw pointer; the destructor removes this filter before that part of
    // the window is gone.
    ActivationFilter(CMainWnd* w, std::function<void()> shown) : w_(w), shown_(std::move(shown)) {}
    // Always returns false, so the widget still receives every event it watches. Deactivation goes
    // out as kActivate with wParam 0, which dispatch treats as "deactivated".
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowDeactivate) {
            bool handled = false;
            w_->HandleCustomMessage(wm::kActivate, 0, 0, handled);
        } else if (e->type() == QEvent::Show || e->type() == QEvent::WindowStateChange) {
            shown_();
        }
        return false;
    }

private:
    CMainWnd* w_;
    std::function<void()> shown_;
};

} // namespace

// Messages sent from other threads wait here until the UI thread handled them, or until the
// shutdown releases them.
class PendingSends {
public:
    // done is set both when the UI thread finished the call and when cancelAll released it; a
    // cancelled call keeps result 0.
    struct Call {
        bool done = false;
        bool cancelled = false;
        std::intptr_t result = 0;
    };
    std::mutex m;
    std::condition_variable cv;
    std::list<std::shared_ptr<Call>> calls;
    // Set only by cancelAll; after that SendMessage returns 0 without queueing anything.
    bool closed = false;

    // Every queued call is marked done and cancelled under the lock, so each blocked sender wakes
    // with result 0 and the posted job later sees cancelled and skips the handler.
    void cancelAll() {
        {
            std::lock_guard lock(m);
            closed = true;
            for (auto& c : calls) {
                c->cancelled = true;
                c->done = true;
            }
            calls.clear();
        }
        cv.notify_all();
    }
};

// Posted jobs hold weak copies of alive_; resetting it in the destructor makes them return without
// touching this object. Every pending-write flag starts at 0.
CMainWnd::CMainWnd() : sends_(std::make_shared<PendingSends>()), alive_(std::make_shared<bool>(true)) {
    for (auto& f : pendingWrites_)
        f.store(0);
}

CMainWnd::~CMainWnd() {
    if (ui::hub() == hub_.get())
        ui::setHub(nullptr);
    // Teardown order: the held pop-up menu first; the channels (pad, mouse, keyboard), the tray
    // icon and the rest follow as members, in reverse declaration order.
    menu_.reset();
    // The widget outlives this part of the object: it must not report to it any more.
    if (activationFilter_ && widget())
        widget()->removeEventFilter(activationFilter_.get());
    activationFilter_.reset();
    // Blocked senders are released before alive_ goes, so none waits on a job that would now do
    // nothing.
    sends_->cancelAll();
    alive_.reset();
    // The text query captured this window, so it is cleared together with the global pointer, and
    // only when this window is the registered one.
    if (gMainWindow.load() == this) {
        gMainWindow.store(nullptr);
        skin::setTextQuery({});
    }
}

CMainWnd* CMainWnd::instance() {
    return gMainWindow.load();
}

bool CMainWnd::isWakeBoxOpen() {
    return gWakeBoxOpen.load();
}

bool CMainWnd::isTrayBoxOpen() {
    return gTrayBoxOpen.load();
}

bool CMainWnd::Create() {
    // The result of create is returned as is; title, size, the event filter and the hub are set up
    // whether or not it succeeded.
    const bool built = create(QStringLiteral("XML_MAIN"), nullptr, QString::fromUtf8(kTitle));
    setTitle(QString::fromUtf8(kTitle));
    resize(800, 572);
    centre();
    // The filter calls armPreviewRepaint whenever the window is shown or changes state, which
    // restarts the sleeping preview timer.
    activationFilter_ = std::make_unique<ActivationFilter>(this, [this] { armPreviewRepaint(); });
    widget()->installEventFilter(activationFilter_.get());
    // The hub is built and its features installed once; a repeated Create keeps the existing hub.
    if (!hub_) {
        hub_ = std::make_unique<MainHub>(*this);
        ui::setHub(hub_.get());
        installFeatures(*hub_);
    }
    return built;
}

// Pad, and any value outside the listed cases, falls through to pad_.
DeviceChannel& CMainWnd::channel(DeviceKind d) {
    switch (d) {
    case DeviceKind::Keyboard: return keyboard_;
    case DeviceKind::Mouse: return mouse_;
    case DeviceKind::Pad: break;
    }
    return pad_;
}

bool CMainWnd::anyChannelConnected() const {
    return keyboard_.IsConnected() || mouse_.IsConnected() || pad_.IsConnected();
}

// The enum's value is the index into pendingWrites_, so every DeviceKind value must lie below that
// array's size.
std::atomic<std::uint32_t>& CMainWnd::pendingWrite(DeviceKind d) {
    return pendingWrites_[static_cast<std::size_t>(d)];
}

// The flag stays 1 until flushPendingWrites exchanges it back to 0. Before initDone_ only the flag
// is set; windowInit arms the timer itself.
void CMainWnd::markPendingWrite(DeviceKind d) {
    pendingWrite(d).store(1);
    // The timer sleeps while nothing is pending, so an idle program does not wake ten times a
    // second for nothing; the first change of a quiet period wakes it.
    if (initDone_ && !writeBackArmed_.exchange(true))
        SetTimer(timer::kWriteBack, 100);
}

// ---------------------------------------------------------------- messages

void CMainWnd::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // A weak copy lets the posted job notice that the window was destroyed before it ran.
    std::weak_ptr<bool> alive = alive_;
    skin::postToUi([this, alive, msg, wParam, lParam] {
        if (alive.expired())
            return;
        bool handled = false;
        HandleCustomMessage(msg, wParam, lParam, handled);
    });
}

// On the UI thread the message runs at once; elsewhere a Call is queued, the work is posted to the
// UI thread and the caller blocks until it is done or cancelled. It returns 0 when sends are
// closed, the workers are stopping or the call was cancelled.
std::intptr_t CMainWnd::SendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (skin::isUiThread()) {
        bool handled = false;
        return HandleCustomMessage(msg, wParam, lParam, handled);
    }
    auto sends = sends_;
    auto call = std::make_shared<PendingSends::Call>();
    {
        std::lock_guard lock(sends->m);
        // Checked under the same lock cancelAll takes, so no call can be queued after cancelAll
        // cleared the list.
        if (sends->closed || stopping_.load())
            return 0;
        sends->calls.push_back(call);
    }
    std::weak_ptr<bool> alive = alive_;
    skin::postToUi([this, alive, sends, call, msg, wParam, lParam] {
        {
            std::lock_guard lock(sends->m);
            // A cancelled call has already released its sender; running the handler now would
            // answer nobody.
            if (call->cancelled)
                return;
        }
        std::intptr_t result = 0;
        // If the window is gone the result stays 0, but the waiting sender is still released
        // below.
        if (!alive.expired()) {
            bool handled = false;
            result = HandleCustomMessage(msg, wParam, lParam, handled);
        }
        {
            std::lock_guard lock(sends->m);
            call->result = result;
            call->done = true;
            // done is set and the call removed under one lock, so cancelAll never touches a call
            // that has already finished.
            sends->calls.remove(call);
        }
        sends->cv.notify_all();
    });
    std::unique_lock lock(sends->m);
    // The predicate ignores spurious wake-ups and notifications meant for other calls.
    sends->cv.wait(lock, [&] { return call->done; });
    return call->result;
}

std::intptr_t CMainWnd::HandleCustomMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam,
                                            bool& handled) {
    handled = false;
    // handled is reset before every dispatch so callers see only this message's outcome.
    return dispatch(msg, wParam, lParam, handled);
}

std::intptr_t CMainWnd::dispatch(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) {
    // Bodies of later features; the window's own diagnostic lines come first.
    auto body = [&](unsigned m, const char* what) -> std::intptr_t {
        handled = true;
        // A registered, non-empty body supplies the result; without one the message is logged and
        // 0 returned. Either way handled is already true.
        if (auto it = messageBodies_.find(m); it != messageBodies_.end() && it->second)
            return it->second(*this, wParam, lParam);
        os::debugf("message %u (%s): not handled yet", m, what);
        return 0;
    };

    // The wake message is tested before the switch and always ends in BringForward.
    if (msg == wakeMessage()) {
        os::debugf("软件标示 %d，%lxd%lxd", static_cast<int>(msg), static_cast<unsigned long>(wParam),
                   static_cast<unsigned long>(lParam));
        BringForward();
        handled = true;
        return 0;
    }

    switch (msg) {
    case msg::kTrayIcon:
        OnTrayMouse(static_cast<int>(lParam));
        handled = true;
        return 0;
    case msg::kMenuCommand: {
        // Takes ownership of the record onMenuCommand allocated, so it is freed on every path; a
        // null wParam is skipped.
        std::unique_ptr<skin::MenuCommand> command(reinterpret_cast<skin::MenuCommand*>(wParam));
        if (command)
            OnMenuCommandName(*command);
        handled = true;
        return 0;
    }
    case msg::kHookKbSingleKey:
        os::debugLine("WM_HOOK_KEY_SINGLEKEY");
        return body(msg, "keyboard key capture");
    // Hit-key messages are accepted and dropped, with no registered body.
    case msg::kHookKbHitKey:
        os::debugLine("WM_HOOK_KEY_KBHITKEY");
        handled = true;
        return 0;
    case msg::kHookKbMacro:
        os::debugLine("WM_HOOK_KEY_MACRO");
        return body(msg, "keyboard macro recording, key");
    case msg::kHookKbMacroMouse: return body(msg, "keyboard macro recording, mouse");
    case msg::kHookMsSingleKey:
        os::debugLine("WM_HOOK_MOU_SINGLEKEY");
        return body(msg, "mouse key capture");
    case msg::kHookMsHitKey:
        os::debugLine("WM_HOOK_MOU_HitKEY");
        handled = true;
        return 0;
    case msg::kHookMsMacro:
        os::debugLine("WM_HOOK_MOU_MACRO");
        return body(msg, "mouse macro recording, key");
    case msg::kHookMsMacroMouse: return body(msg, "mouse macro recording, mouse");
    case msg::kMouseReadAll: return body(msg, "mouse full read");
    case msg::kMouseReadSettings: return body(msg, "mouse settings read");
    case msg::kPadReadAll: return body(msg, "mouse-pad full read");
    case msg::kPadReadSettings: return body(msg, "mouse-pad settings read");
    case msg::kKeyboardReadAll: return body(msg, "keyboard full read");
    case msg::kKeyboardReadLighting: return body(msg, "keyboard lighting read");
    case msg::kKeyboardDefaults: return body(msg, "keyboard defaults");
    case msg::kPadKeyColour:
    // wParam selects a pad key control and lParam carries the colour or alpha; e.g. wParam 3 with
    // a colour changes mp_dkey_3. Indexes past the array or keys the skin lacks are ignored, but
    // the message still counts as handled.
    case msg::kPadKeyAlpha: {
        handled = true;
        if (wParam < mpDkey_.size() && mpDkey_[wParam]) {
            if (msg == msg::kPadKeyColour)
                mpDkey_[wParam]->setChangeColor(static_cast<std::uint32_t>(lParam));
            else
                mpDkey_[wParam]->setChangeAlpha(static_cast<int>(lParam));
        }
        return 0;
    }
    case msg::kShowProgress:
        if (skin::Control* c = find(QStringLiteral("setting_progress")))
            c->setVisible(true);
        handled = true;
        return 0;
    case msg::kProgressDone:
        // The progress control stays visible one more second; kHideProgress then hides it and
        // kills itself.
        SetTimer(timer::kHideProgress, 1000);
        handled = true;
        return 0;
    case msg::kLastDeviceGone:
        if (skin::Control* tab = find(QStringLiteral("ms_deng_Op_tab")))
            tab->setFocus();
        // With the last device gone the window leaves the screen after a timed message.
        ui::ShowTimedMessage(true, this, QString(), QStringLiteral("message_text_20"), true);
        HideToTray();
        handled = true;
        return 0;

    case wm::kActivate:
        // Only deactivation (wParam 0) reaches the activation body; activation itself passes
        // through, and handled stays false.
        if (wParam == 0) {
            // Deactivation ends any running key capture or recording.
            if (auto it = messageBodies_.find(wm::kActivate); it != messageBodies_.end() && it->second)
                it->second(*this, wParam, lParam);
        }
        return 0;
    case wm::kTimer:
        OnTimer(static_cast<int>(wParam));
        return 0;   // left unhandled, as the base expects
    case wm::kPowerBroadcast:
        // Resume turns keyboard frames on and suspend turns them off; any other power event leaves
        // the flag alone.
        if (wParam == wm::kResume)
            keyboardFramesEnabled.store(1);
        else if (wParam == wm::kSuspend)
            keyboardFramesEnabled.store(0);
        // The lighting threads follow the suspend too.
        if (auto it = messageBodies_.find(wm::kPowerBroadcast); it != messageBodies_.end() && it->second)
            it->second(*this, wParam, lParam);
        return 0;
    case wm::kDpiChanged: {
        // The low 16 bits of wParam give the DPI, e.g. 0x00780078 gives 120; 0 keeps the current
        // DPI. A non-null lParam is read as the suggested window rectangle.
        const int dpi = static_cast<int>(wParam & 0xFFFF);
        if (dpi > 0)
            setDpi(dpi);
        if (const auto* r = reinterpret_cast<const QRect*>(lParam)) {
            move(r->x(), r->y());
            resize(r->width(), r->height());
        }
        invalidate();
        return 0;
    }
    case wm::kSysCommand:
        handled = true;
        // Only minimise, maximise and restore are taken; any other system command leaves handled
        // false.
        switch (wParam) {
        case wm::kScMinimize: minimize(); break;
        case wm::kScMaximize: maximize(); break;
        case wm::kScRestore:
            // A hidden window is shown before restoring, since restore alone would leave it
            // unmapped.
            if (!isVisible())
                show();
            restore();
            break;
        default: handled = false; break;
        }
        return 0;
    case wm::kDestroy:
        // The native window goes away: the tray icon first, then the same stop as "exit".
        tray_.remove();
        os::debugLine("退出测试");
        // Workers stop before the quit is posted, and postQuit posts at most once.
        StopWorkers();
        postQuit();
        handled = true;
        return 0;
    default: break;
    }
    return 0;
}

// A second body for the same id replaces the first; an empty function counts as no body when
// looked up.
void CMainWnd::setTimerBody(int id, TimerBody body) {
    timerBodies_[id] = std::move(body);
}

void CMainWnd::setMessageBody(unsigned msg, MessageBody body) {
    messageBodies_[msg] = std::move(body);
}

void CMainWnd::setRouteBody(Handler handler, RouteBody body) {
    routeBodies_[handler] = std::move(body);
}

// ---------------------------------------------------------------- timers

void CMainWnd::SetTimer(int id, int ms) {
    setTimer(id, ms);
}

void CMainWnd::KillTimer(int id) {
    killTimer(id);
}

// Timer ticks take the same message path as everything else, so dispatch hands them to OnTimer.
void CMainWnd::onTimer(int id) {
    bool handled = false;
    HandleCustomMessage(wm::kTimer, static_cast<std::uintptr_t>(id), 0, handled);
}

// The first four ids are handled here alone. The read and preview ids are one-shot: killed first,
// then their registered body runs. Any other id keeps repeating and goes to its body, or is
// logged.
void CMainWnd::OnTimer(int id) {
    switch (id) {
    case timer::kHideProgress:
        KillTimer(id);
        if (skin::Control* c = find(QStringLiteral("setting_progress")))
            c->setVisible(false);
        return;
    case timer::kWriteBack:
        // false means nothing was pending, so the timer disarms; while writes keep coming it fires
        // every 100 ms.
        if (!flushPendingWrites()) {
            writeBackArmed_.store(false);
            KillTimer(id);
            // A change marked between the flush and the store above must not wait for the next.
            for (DeviceKind d : kAllDevices)
                if (pendingWrite(d).load() && !writeBackArmed_.exchange(true)) {
                    SetTimer(id, 100);
                    break;
                }
        }
        return;
    case timer::kShowRepaint:
        if (QWidget* w = widget())
            w->update();
        invalidate();
        KillTimer(id);
        os::debugLine("1234567890");
        return;
    case timer::kPreviewRepaint:
        KillTimer(id);
        // Nothing animating on screen (or the window put away): the timer sleeps until a preview
        // starts or its page comes back into view (armPreviewRepaint).
        if (repaintAnimatingPages())
            SetTimer(id, 100);
        return;
    case timer::kMouseReadAll:
    case timer::kMouseReadSettings:
    case timer::kKeyboardReadAll:
    case timer::kPadReadAll:
    case timer::kMousePreview:
        KillTimer(id);
        break;
    default: break;
    }
    if (auto it = timerBodies_.find(id); it != timerBodies_.end() && it->second)
        it->second(*this);
    else
        os::debugf("timer %d: not handled yet", id);
}

bool CMainWnd::flushPendingWrites() {
    bool wrote = false;
    for (DeviceKind d : kAllDevices) {
        // exchange reads and clears in one step, so a change marked during the write sets the flag
        // again for the next tick.
        if (pendingWrite(d).exchange(0) == 0)
            continue;
        wrote = true;
        // No retry on failure: the next change marks the device again.
        const int r = lighting::writeBackSettings(channel(d), d);
        // A failed write is only logged.
        if (r != result::Done)
            os::debugf("settings write-back of %s: %d", devicePrefix(d).data(), r);
    }
    return wrote;
}

// ---------------------------------------------------------------- window start-up

void CMainWnd::initWindow() {
    os::debugLine("InitWindow");
    // Skin text lookups now go through QueryControlText; the destructor clears this again.
    skin::setTextQuery([this](const QString& id) { return QueryControlText(id); });
    skin::loadLanguage(QStringLiteral("lan_cn.xml"));

    ui::SkinChangedObserver::instance().AddReceiver(this);

    closeBtn_ = find(QStringLiteral("closebtn"));
    maxBtn_ = find(QStringLiteral("maxbtn"));
    restoreBtn_ = find(QStringLiteral("restorebtn"));
    minBtn_ = find(QStringLiteral("minbtn"));
    skinBtn_ = find(QStringLiteral("skinbtn"));

    // Controls the skin lacks stay null; dispatch checks each entry before use.
    for (std::size_t i = 0; i < msDkey_.size(); ++i) {
        msDkey_[i] = find(QStringLiteral("ms_dkey_%1").arg(i));
        if (msDkey_[i]) {
            msDkey_[i]->setChangeColorEnabled(true);
            msDkey_[i]->setChangeAlpha(0);
        }
    }
    for (std::size_t i = 0; i < mpDkey_.size(); ++i) {
        mpDkey_[i] = find(QStringLiteral("mp_dkey_%1").arg(i));
        if (mpDkey_[i]) {
            mpDkey_[i]->setChangeColorEnabled(true);
            mpDkey_[i]->setChangeAlpha(0);
        }
    }
    for (std::size_t i = 0; i < kbKey_.size(); ++i)
        kbKey_[i] = find(QStringLiteral("kb_key_%1").arg(i));
    for (std::string_view tab : hiddenTabs())
        if (skin::Control* c = find(QString::fromLatin1(tab.data(), static_cast<qsizetype>(tab.size()))))
            c->setVisible(false);

    // Published only after the controls were looked up.
    gMainWindow.store(this);

    for (const char* name : {"ms_deng_Color_Pallet", "mp_deng_Color_Pallet", "kb_deng_Color_Pallet"})
        if (auto* p = find<skin::ColorPalette>(QString::fromLatin1(name)))
            p->setSelectColor(kPaletteStartColour);

    // Tray mouse events become kTrayIcon messages carrying the mouse message in lParam.
    tray_.onMouse = [this](int mouseMessage) {
        bool handled = false;
        HandleCustomMessage(msg::kTrayIcon, 0, mouseMessage, handled);
    };
    tray_.create(QStringLiteral("main/tray.svg"), QString::fromUtf8(kTitle));

    // Qt follows each screen's DPI by itself; the layout DPI stays at 96 unless "dpi_btn" or
    // the DPI message sets it.
    // The suspend watcher starts after "windowinit" (startPowerWatcher).
}

void CMainWnd::startPowerWatcher() {
    // At most one watcher; its callback reports suspend or resume as a kPowerBroadcast message.
    if (power_)
        return;
    power_ = std::make_unique<PowerWatcher>([this](bool suspending) {
        bool handled = false;
        HandleCustomMessage(wm::kPowerBroadcast, suspending ? wm::kSuspend : wm::kResume, 0, handled);
    });
}

void CMainWnd::applyStoredBackground() {
    const QString image = storedBackgroundImage();
    // No stored image keeps the skin's own background; otherwise the colour is cleared so the
    // image shows.
    if (image.isEmpty())
        return;
    if (skin::Control* root = find(QStringLiteral("root"))) {
        root->setBkColor(0);
        root->setBkImage(image);
    }
}

void CMainWnd::windowInit() {
    // Runs once: initDone_ is set near the end, so a later "windowinit" returns here.
    if (initDone_)
        return;
    // 1. the stored background
    applyStoredBackground();

    // 2. the device pages: keyboard, mouse, mouse pad
    os::debugLine("keyboard macro list: not built yet");
#ifdef KAVREL_APP_HAVE_PROFILES
    // The same message function serves the lists of all three devices.
    const profiles::ShowMessageFn show = [this](const QString& key) { ShowMessageKey(key); };
    profiles::FillDeviceProfileLists(*this, DeviceKind::Keyboard, show);
#else
    os::debugLine("profile lists: not built yet");
#endif
    os::debugLine("mouse recoil list: not built yet");
    os::debugLine("mouse macro list: not built yet");
#ifdef KAVREL_APP_HAVE_PROFILES
    profiles::FillDeviceProfileLists(*this, DeviceKind::Mouse, show);
    profiles::FillDeviceProfileLists(*this, DeviceKind::Pad, show);
#endif
    if (hub_)
        hub_->runInitHooks();

    // 3. device identities
    mouse_.SetIdentity(0x0C45, 0x7643, 0x0092, 0xFF1C);
    // Identities are passed to the channels as given, one per device.
    pad_.SetIdentity(0x0C45, 0x5004, 0x0092, 0xFF1C);
    keyboard_.SetIdentity(0x0C45, 0x6556, 0x0092, 0xFF1C);

    // 4.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // 5. the machine-store preset, then 6. into the tray (or on the screen for --show)
    applyLanguagePreset();
    if (showAtStart) {
        this->show();
        activate();
    } else {
        HideToTray();
    }

    // 7. workers, 8. timers
    StartWorkers();
    // Armed before the timer starts, so markPendingWrite does not start a second one.
    writeBackArmed_.store(true);
    SetTimer(timer::kWriteBack, 100);
    // The first full reads of keyboard and pad follow half a second later; OnTimer makes them
    // one-shot.
    SetTimer(timer::kKeyboardReadAll, 500);
    SetTimer(timer::kPadReadAll, 500);

    // 9. the persisted language
    loadLanguageFor(storedLanguage());
    if (hub_)
        hub_->runLanguageHooks();
    reloadText();
    // Set before armPreviewRepaint, which returns early while init is unfinished.
    initDone_ = true;
    armPreviewRepaint();
    os::debugLine("windowinit done");
    if (onInitDone)
        onInitDone();
    // Connecting to the system bus blocks on its round trips, and nobody suspends the machine
    // in the first moments: the watcher waits for the next turn of the event loop.
    std::weak_ptr<bool> alive = alive_;
    // If the window is destroyed before the next turn of the loop, no watcher is started.
    skin::postToUi([this, alive] {
        if (!alive.expired())
            startPowerWatcher();
    });
}

// ---------------------------------------------------------------- notifications

void CMainWnd::notify(const skin::Notification& n) {
    const QString name = n.senderName();
    os::debugLine(utf8(n.type).constData());
    os::debugLine(utf8(name).constData());
    // "windowinit" runs start-up; everything else is routed. The base class still sees every
    // notification afterwards.
    if (n.is(skin::notify::kWindowInit))
        windowInit();
    else
        route(n);
    skin::Window::notify(n);
}

void CMainWnd::route(const skin::Notification& n) {
    const QString name = n.senderName();
    if (n.is(skin::notify::kSelectChanged)) {
        onSelectChanged(n);
        return;
    }
    RouteContext context;
    // Routing can depend on whether the keyboard lighting tab is selected.
    if (auto* tab = find<skin::Option>(QStringLiteral("kb_deng_Op_tab")))
        context.keyboardLightingTab = tab->isSelected();
    const Handler h = routeFor(n.type, name, context);
    if (h == Handler::CaptionButton) {
        // Both the close and the minimise button only minimise; quitting takes the menu's "exit"
        // or the window manager's close.
        if (sameName(name, "closebtn") || sameName(name, "minbtn"))
            minimize();
        else if (sameName(name, "maxbtn"))
            maximize();
        else if (sameName(name, "restorebtn"))
            restore();
        return;
    }
    runHandler(h, n);
}

void CMainWnd::runHandler(Handler h, const skin::Notification& n) {
    switch (h) {
    // Nothing to do here; tab switches are handled by onSelectChanged.
    case Handler::None:
    case Handler::WindowInit:
    case Handler::CaptionButton:
    case Handler::TabSwitch: return;
    case Handler::SkinChooser:
        ui::ShowSkinFrame(this, n.sender);
        return;
    case Handler::MainMenu:
        OpenMenu(QStringLiteral("menu.xml"), QCursor::pos());
        return;
    case Handler::DpiButton:
        // The button's user data holds the DPI; a value that is not a positive number is ignored.
        if (const int dpi = n.sender->userData().toInt(); dpi > 0)
            setDpi(dpi);
        return;
    case Handler::RenewDevice:
        os::debugLine("renew_device");
        return;
    case Handler::ProfilePanelHide:
        if (skin::Control* panel = find(QStringLiteral("ms_profile_fun_spead_tab")))
            panel->setVisible(false);
        return;
    default: break;
    }
    // Every other handler goes to its registered route body, or is logged as not built.
    if (runRouteBody(h, n))
        return;
    os::debugf("%s: %s from %s (not built yet)", handlerName(h).data(), utf8(n.type).constData(),
               utf8(n.senderName()).constData());
}

bool CMainWnd::runRouteBody(Handler h, const skin::Notification& n) {
    auto it = routeBodies_.find(h);
    if (it == routeBodies_.end() || !it->second)
        return false;
    it->second(*this, n);
    return true;
}

void CMainWnd::onSelectChanged(const skin::Notification& n) {
    const QString name = n.senderName();
    // Routed without context, unlike route.
    const Handler h = routeFor(n.type, name);
    // The option's own handling first (recoil, macro, lighting, ...).
    if (h != Handler::TabSwitch)
        runHandler(h, n);

    // Unsaved macro edits keep their tab.
    struct Guard {
        const char* bar;
        const char* featureTab;
        const char* deviceTab;
    };
    static constexpr Guard kGuards[] = {
        {"ms_macro_tab_saveorcancel", "ms_macro_Op_tab", "ms_tab"},
        {"kb_macro_tab_saveorcancel", "kb_macro_Op_tab", "kb_tab"},
    };
    // While a save-or-cancel bar is visible, switching to any tab but the guard's own two puts
    // both of them back, shows message_text_3 and abandons the switch.
    for (const Guard& g : kGuards) {
        skin::Control* bar = find(QString::fromLatin1(g.bar));
        if (h != Handler::TabSwitch || !bar || !bar->isVisible() || sameName(name, g.featureTab) ||
            sameName(name, g.deviceTab))
            continue;
        auto* feature = find<skin::Option>(QString::fromLatin1(g.featureTab));
        auto* device = find<skin::Option>(QString::fromLatin1(g.deviceTab));
        if (feature)
            feature->setSelected(true, true);
        if (device) {
            device->setSelected(true, true);
            // Only the keyboard's device tab is made visible again.
            if (std::strcmp(g.deviceTab, "kb_tab") == 0)
                device->setVisible(true);
        }
        ShowMessageKey(QStringLiteral("message_text_3"));
        return;
    }

    // The features' tab hooks run once the switch below is done.
    struct AfterSwitch {
        // Declared after the guard loop, so its destructor runs on every later return, including
        // the wParam 0 one, and the TabSwitch body sees the layouts already switched.
        CMainWnd& w;
        Handler h;
        const skin::Notification& n;
        ~AfterSwitch() {
            if (h == Handler::TabSwitch)
                w.runRouteBody(h, n);
        }
    } afterSwitch{*this, h, n};

    // Any option change ends a running key capture or recording.
    if (auto it = messageBodies_.find(wm::kActivate); it != messageBodies_.end() && it->second)
        it->second(*this, 0, 0);

    // A zero wParam leaves the layouts as they are; the tab hooks still run through afterSwitch.
    if (n.wParam == 0)
        return;
    // A negative page means the name is not a device tab.
    if (const int page = deviceTabPage(name); page >= 0) {
        if (auto* tabs = find<skin::TabLayout>(QStringLiteral("tab_switch")))
            tabs->selectItem(page);
        armPreviewRepaint();
        return;
    }
    if (const FeatureTab f = featureTab(name); !f.layout.isEmpty()) {
        if (auto* tabs = find<skin::TabLayout>(f.layout))
            tabs->selectItem(f.page);
        // Only the keyboard's feature layout changes the profile controls.
        if (f.layout == QLatin1String("kb_tab_switch"))
            enableKeyboardProfileControls(f.page);
        armPreviewRepaint();
    }
}

void CMainWnd::enableKeyboardProfileControls(int page) {
    // The keyboard's profile controls rest while its macro page is shown; its lighting and key
    // pages bring all of them back (the name edits included: their edit buttons only show or
    // hide them, so nothing else would enable them again). Names the skin lacks are passed over.
    constexpr int kLightingPage = 0, kMacroPage = 1, kKeyPage = 2;
    // Other page numbers leave the controls as they are.
    if (page != kLightingPage && page != kMacroPage && page != kKeyPage)
        return;
    static constexpr const char* kControls[] = {"kb_profile_fun_spread_btn", "kb_profile_select_tab",
                                                "kb_profile_fun_spead_tab",  "kb_key_profile_edit",
                                                "kb_deng_profile_edit",      "kb_device_profile_edit"};
    for (const char* n : kControls)
        if (skin::Control* c = find(QString::fromLatin1(n)))
            c->setEnabled(page != kMacroPage);
}

skin::Control* CMainWnd::createControl(const QString& className) {
    return ui::createMainWindowControl(className);
}

// ---------------------------------------------------------------- bring forward, tray, menus

void CMainWnd::raiseOnce() {
    // Toggling top-most with a 10 ms pause on the UI thread lifts the window above others without
    // leaving it pinned there.
    setTopMost(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setTopMost(false);
    activate();
}

bool CMainWnd::hidesToTray() const {
    // An override set on the window wins over tray detection.
    if (trayOverride_)
        return *trayOverride_;
    return tray_.isCreated() && skin::isTrayAvailable();
}

void CMainWnd::HideToTray() {
    if (hidesToTray()) {
        hide();
        return;
    }
    // No tray host: a hidden window could never be found again, so it waits in the task bar.
    // A window not on the screen yet is mapped minimised at once, not shown first.
    minimize();
}

void CMainWnd::showGuardedBox(std::atomic<bool>& guard) {
    // Already open for this caller: no second box.
    if (guard.exchange(true))
        return;
    ShowMessageKey(QStringLiteral("message_text_1"));
    // Cleared once ShowMessageKey returns.
    guard.store(false);
}

int CMainWnd::ShowMessageKey(const QString& key) {
    return ui::ShowMessage(this, QString(), key, true);
}

void CMainWnd::BringForward() {
    // With no device connected the window stays put away and the box explains why.
    if (anyChannelConnected()) {
        bool handled = false;
        HandleCustomMessage(wm::kSysCommand, wm::kScRestore, 0, handled);
        raiseOnce();
        return;
    }
    HideToTray();
    showGuardedBox(gWakeBoxOpen);
}

void CMainWnd::OnTrayMouse(int mouseMessage) {
    if (mouseMessage == skin::TrayIcon::kLeftButtonUp) {
        if (!anyChannelConnected()) {
            HideToTray();
            showGuardedBox(gTrayBoxOpen);
            return;
        }
        const bool visible = isVisible();
        const bool minimised = isMinimized();
        // A window on screen hides; one hidden and minimised (waiting in the task bar) is put away
        // again. Any other state, e.g. minimised but still visible, is shown and restored.
        if ((visible && !minimised) || (!visible && minimised)) {
            HideToTray();
            return;
        }
        show();
        bool handled = false;
        HandleCustomMessage(wm::kSysCommand, wm::kScRestore, 0, handled);
        raiseOnce();
        invalidate();
        // A 10 ms one-shot repaint after restoring; kShowRepaint kills itself.
        SetTimer(timer::kShowRepaint, 10);
        return;
    }
    if (mouseMessage == skin::TrayIcon::kRightButtonUp) {
        // The tray menu opens 50 px above the cursor; "exit" is added at the top and the menu
        // resized to fit it.
        OpenMenu(QStringLiteral("menu1.xml"), QCursor::pos() - QPoint(0, 50));
        skin::MenuItemSpec exit;
        exit.name = QStringLiteral("exit");
        // The text of the language in use: a word of another language is no help to anyone.
        exit.text = skin::text(QStringLiteral("app_menu_exit"));
        menu_->insertItem(0, exit);
        menu_->resizeToContents();
    }
}

void CMainWnd::OpenMenu(const QString& layout, const QPoint& at) {
    // menu_ owns the menu; the previous one is closed before being replaced.
    if (menu_)
        menu_->close();
    menu_ = std::make_unique<skin::Menu>(this);
    menu_->load(layout);
    menu_->popup(at, skin::MenuAlign::Top | skin::MenuAlign::Right);
}

void CMainWnd::onMenuCommand(const skin::MenuCommand& command) {
    bool handled = false;
    // The record travels by pointer and is released by the message handler.
    HandleCustomMessage(msg::kMenuCommand, reinterpret_cast<std::uintptr_t>(new skin::MenuCommand(command)), 0,
                        handled);
}

void CMainWnd::OnMenuCommandName(const skin::MenuCommand& command) {
    const QString& name = command.name;
    // Language names match case-insensitively and map to indices 0, 1 and 2; the other names match
    // exactly. Unknown commands show their text as a message key.
    if (sameName(name, "lan_en")) {
        SwitchLanguage(0);
    } else if (sameName(name, "lan_cn")) {
        SwitchLanguage(1);
    } else if (sameName(name, "lan_sn")) {
        SwitchLanguage(2);
    } else if (sameName(name, "About_setting")) {
        OpenAbout();
    } else if (name == QLatin1String("qianting") || name == QLatin1String("Menu_Import") ||
               name == QLatin1String("Menu_Export")) {
        // nothing
    } else if (name == QLatin1String("exit")) {
        StopWorkers();
        postQuit();
    } else {
        ShowMessageKey(command.text);
    }
}

void CMainWnd::SwitchLanguage(int language) {
    switchLanguage(language);
    if (hub_)
        hub_->runLanguageHooks();
    reloadText();
    invalidate();
}

std::optional<QString> CMainWnd::QueryControlText(const QString& id) const {
    return queryControlText(id);
}

void CMainWnd::OpenAbout() {
    ui::ShowAboutWindow(this);
}

bool CMainWnd::Receive(const ui::SkinChangedParam& param) {
    ui::applySkinToRoot(find(QStringLiteral("root")), param);
    return true;
}

void CMainWnd::onCloseRequest() {
    // The window manager's close (Alt+F4, the task bar) destroys the native window.
    bool handled = false;
    HandleCustomMessage(wm::kDestroy, 0, 0, handled);
}

void CMainWnd::postQuit() {
    // quitPosted_ makes this run once and also stops the preview repaint.
    if (quitPosted_)
        return;
    quitPosted_ = true;
    // onQuit runs on a later turn of the UI loop, not inside the current handler.
    if (onQuit) {
        auto quit = onQuit;
        std::weak_ptr<bool> alive = alive_;
        skin::postToUi([alive, quit] { quit(); });
        return;
    }
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

// ---------------------------------------------------------------- workers

void CMainWnd::StartWorkers() {
    // workersStarted_ is never reset, so workers start once per window.
    if (workersStarted_)
        return;
    workersStarted_ = true;
    threads_ = std::make_unique<WorkerThreads>();
    for (std::size_t i = 0; i < kWorkerCount; ++i) {
        const auto w = static_cast<Worker>(i);
        // Each exit event is reset before its thread starts; workers without a body are skipped,
        // and each started one gets this window and its own event.
        exitEvents_[i].reset();
        if (WorkerBody body = workerBody(w))
            threads_->start(w, std::move(body), WorkerStart{this, &exitEvents_[i]});
    }
}

void CMainWnd::StopWorkers() {
    // Set first so that SendMessage from a worker returns 0 rather than blocking while this thread
    // waits for it.
    stopping_.store(true);
    hide();
    for (auto& e : exitEvents_)
        e.set();
    // Senders blocked on this thread would never be answered during the wait.
    sends_->cancelAll();
    if (!threads_)
        return;
    // Waits up to ten seconds; workersLeftRunning_ records whether any thread outlived the wait.
    if (threads_->waitAll(std::chrono::milliseconds(10000)) == StopOutcome::AllEnded) {
        os::debugLine("所有对象处于激发状态\n");
        workersLeftRunning_ = false;
    } else {
        os::debugLine("所有对象处于非激发状态，超时\n");
        workersLeftRunning_ = true;
    }
    // The thread set is released on both outcomes.
    threads_.reset();
}

} // namespace kavrel::app
