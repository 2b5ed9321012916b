#include "kavrel/lighting/feature.h"

#include "kavrel/lighting/engine.h"
#include "kavrel/lighting/operations.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/lighting/tables.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/types.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/controls.h"
#include "kavrel/ui/hub.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <array>
#include <atomic>
#include <memory>

namespace kavrel::lighting {
namespace {

// The main window's timer and message numbers of the reads.
constexpr int kTimerMouseReadAll = 8;
constexpr int kTimerMouseReadSettings = 9;
constexpr int kTimerKeyboardReadAll = 11;
constexpr int kTimerPadReadAll = 12;
constexpr unsigned kMsgMouseReadAll = 2305;
constexpr unsigned kMsgMouseReadSettings = 2306;
constexpr unsigned kMsgPadReadAll = 2561;
constexpr unsigned kMsgPadReadSettings = 2562;
constexpr unsigned kMsgKeyboardReadAll = 2817;
constexpr unsigned kMsgKeyboardReadLighting = 2818;
constexpr int kTimerMousePreview = 13;
constexpr unsigned kMsgPowerBroadcast = 0x218;
constexpr std::uintptr_t kPowerSuspend = 4;
constexpr std::uintptr_t kPowerResume = 18;

// The main window's preview controls, found once at window-init. Key buttons take their light
// state from any thread; the LED controls are changed on the UI thread only.
class WindowPreviews : public PreviewSink {
public:
    void find(skin::Window& w) {
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            keys_[k].store(w.find<ui::CDeviceKeyButtonUI>(QStringLiteral("kb_key_%1").arg(k)));
            drawnKeys_[k].store(w.find<ui::CDeviceKeyButtonUI>(QStringLiteral("kb_dkey_%1").arg(k)));
        }
        for (std::size_t i = 0; i < mouse_.size(); ++i) mouse_[i] = w.find(QStringLiteral("ms_dkey_%1").arg(i));
        for (std::size_t i = 0; i < pad_.size(); ++i) pad_[i] = w.find(QStringLiteral("mp_dkey_%1").arg(i));
    }
    void forget() {
        for (auto& k : keys_) k.store(nullptr);
        for (auto& k : drawnKeys_) k.store(nullptr);
        mouse_.fill(nullptr);
        pad_.fill(nullptr);
    }

    void keyLight(std::size_t key, std::uint32_t colour, int level, int show) override {
        if (key >= keys_.size()) return;
        if (ui::CDeviceKeyButtonUI* b = keys_[key].load()) b->SetLightState(colour, level, show);
        // The lighting page's drawing shows the same light.
        if (ui::CDeviceKeyButtonUI* b = drawnKeys_[key].load()) b->SetLightState(colour, level, show);
    }
    void padPreviewChanged(WorkerWindow& window) override { schedule(window, padPending_, false); }
    void syncPreviewChanged(WorkerWindow& window) override { schedule(window, syncPending_, true); }
    void previewAnimating(WorkerWindow& window, DeviceKind device, bool animating) override {
        // The keyboard's lights are on its drawing: the rest of its page need not repaint.
        const QString page = device == DeviceKind::Keyboard ? QStringLiteral("kb_deng_drawing")
                             : device == DeviceKind::Mouse  ? QStringLiteral("ms_deng_page")
                                                            : QStringLiteral("mp_deng_page");
        window.RunOnUi([page, animating] {
            if (ui::Hub* hub = ui::hub()) hub->setPreviewAnimating(page, animating);
        });
    }

    // UI thread.
    void showMouse() {
        for (std::size_t i = 0; i <= 18 && i < mouse_.size(); ++i) apply(mouse_[i], mousePreviewCell(i));
    }
    void showPad() {
        for (std::size_t i = 0; i < pad_.size(); ++i) apply(pad_[i], padPreviewCell(i));
    }

private:
    static void apply(skin::Control* c, PreviewCell cell) {
        if (!c || !c->isVisible()) return;
        c->setChangeColor(cell.colour);
        c->setChangeAlpha(cell.alpha);
    }
    // One pending UI step at a time: a slow UI thread sees the latest cells, not a backlog.
    void schedule(WorkerWindow& window, std::atomic<bool>& pending, bool withMouse) {
        if (pending.exchange(true)) return;
        window.RunOnUi([this, &pending, withMouse] {
            pending.store(false);
            if (withMouse) showMouse();
            showPad();
        });
    }

    std::array<std::atomic<ui::CDeviceKeyButtonUI*>, kKeyCount> keys_{}, drawnKeys_{};
    std::array<skin::Control*, kMouseLeds> mouse_{};
    std::array<skin::Control*, kPadLeds> pad_{};
    std::atomic<bool> padPending_{false}, syncPending_{false};
};

WindowPreviews& previews() {
    static WindowPreviews p;
    return p;
}

// Whether the mouse's lighting page is on screen within the window, for the mouse thread.
void updateMousePageShown(skin::Window& w) {
    const skin::Control* page = w.find(QStringLiteral("ms_deng_page"));
    setMousePageShown(page && page->isVisibleOnScreen());
}

// Follows the window being shown, hidden and minimised for the mouse thread.
class VisibilityFilter : public QObject {
public:
    explicit VisibilityFilter(skin::Window& w) : w_(w) {}
    // Leaves with the window's widget: the controls the previews point at go with it.
    ~VisibilityFilter() override {
        setPreviewSink(nullptr);
        previews().forget();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange: update(); break;
        default: break;
        }
        return false;
    }
    void update() {
        setWindowShown(w_.isVisible() && !w_.isMinimized());
        updateMousePageShown(w_);
    }

private:
    skin::Window& w_;
};

// Follows the mouse's lighting page coming into view and leaving it (a tab switch hides or
// shows it or one of its ancestors, which sends it the event).
class PageFilter : public QObject {
public:
    explicit PageFilter(skin::Window& w) : w_(w) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide) updateMousePageShown(w_);
        return false;
    }

private:
    skin::Window& w_;
};

std::array<DeviceChannel*, 3> channelsOf(ui::Hub& hub) {
    return {&hub.channel(DeviceKind::Keyboard), &hub.channel(DeviceKind::Mouse), &hub.channel(DeviceKind::Pad)};
}

std::function<void(DeviceKind)>& pageRefresh() {
    static std::function<void(DeviceKind)> f;
    return f;
}

void keyboardReadAll(ui::Hub& hub) {
    // A key read that stops early ends the whole read, lighting included.
    if (readKeyboardAll(hub.channel(DeviceKind::Keyboard),
                        [&hub](std::string_view key) { hub.showMessageKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))); }))
        refreshPage(DeviceKind::Keyboard);
}

void padReadAll(ui::Hub& hub) {
    readPadAll(hub.channel(DeviceKind::Pad));
    refreshPage(DeviceKind::Pad);
}

} // namespace

void setPageRefresh(std::function<void(DeviceKind)> refresh) { pageRefresh() = std::move(refresh); }

void refreshPage(DeviceKind device) {
    if (pageRefresh()) pageRefresh()(device);
}

void install(ui::Hub& hub) {
    hub.onTimer(kTimerKeyboardReadAll, [&hub] { keyboardReadAll(hub); });
    hub.onMessage(kMsgKeyboardReadAll, [&hub](std::uintptr_t, std::intptr_t) {
        keyboardReadAll(hub);
        return std::intptr_t{0};
    });
    hub.onMessage(kMsgKeyboardReadLighting, [&hub](std::uintptr_t, std::intptr_t) {
        readKeyboardLighting(hub.channel(DeviceKind::Keyboard));
        refreshPage(DeviceKind::Keyboard);
        return std::intptr_t{0};
    });
    hub.onTimer(kTimerPadReadAll, [&hub] { padReadAll(hub); });
    hub.onMessage(kMsgPadReadAll, [&hub](std::uintptr_t, std::intptr_t) {
        padReadAll(hub);
        return std::intptr_t{0};
    });
    hub.onMessage(kMsgPadReadSettings, [&hub](std::uintptr_t, std::intptr_t) {
        readPadSettings(hub.channel(DeviceKind::Pad));
        refreshPage(DeviceKind::Pad);
        return std::intptr_t{0};
    });
    hub.onRoute(ui::Handler::LightingEditor, [&hub](const skin::Notification& n) {
        const QString name = n.senderName();
        if (n.is(skin::notify::kItemSelect) && name == QLatin1String("mp_deng_combo_profile")) {
            if (switchPadRecord(hub.channel(DeviceKind::Pad), static_cast<int>(n.wParam)) == PadSwitch::Switched)
                refreshPage(DeviceKind::Pad);
            return;
        }
        if (n.is(skin::notify::kClick) && name.endsWith(QLatin1String("_deng_same_mode"))) {
            const DeviceKind source = name.startsWith(QLatin1String("kb")) ? DeviceKind::Keyboard
                                      : name.startsWith(QLatin1String("ms")) ? DeviceKind::Mouse
                                                                              : DeviceKind::Pad;
            synchroniseLighting(source, channelsOf(hub));
            for (DeviceKind d : kAllDevices)
                if (d != source) refreshPage(d);
        }
    });
    // The key buttons show no lighting while the key-assignment tab is selected.
    hub.onRoute(ui::Handler::TabSwitch, [&hub](const skin::Notification&) {
        if (auto* tab = hub.window().find<skin::Option>(QStringLiteral("kb_key_Op_tab")))
            setKeyTabSelected(tab->isSelected());
    });
    // A device's full read follows its connection: the lighting threads waiting for it start.
    for (int timer : {kTimerMouseReadAll, kTimerKeyboardReadAll, kTimerPadReadAll})
        hub.onTimer(timer, [] { wakeLightingThreads(); });
    for (unsigned msg : {kMsgMouseReadAll, kMsgKeyboardReadAll, kMsgPadReadAll})
        hub.onMessage(msg, [](std::uintptr_t, std::intptr_t) {
            wakeLightingThreads();
            return std::intptr_t{0};
        });
    hub.onTimer(kTimerMousePreview, [&hub] {
        if (hub.channel(DeviceKind::Mouse).IsConnected()) previews().showMouse();
        // A page hidden without a tab switch stops the preview's steps too.
        updateMousePageShown(hub.window());
    });
    hub.onMessage(kMsgPowerBroadcast, [](std::uintptr_t wParam, std::intptr_t) {
        if (wParam == kPowerSuspend) setKeyboardFramesEnabled(false);
        if (wParam == kPowerResume) setKeyboardFramesEnabled(true);
        return std::intptr_t{0};
    });
    hub.onInit([&hub] {
        // The mouse's reads change its record without a write-back; hooked here, after every
        // feature's hooks, they run after those reads and hand the record to the threads.
        for (int timer : {kTimerMouseReadAll, kTimerMouseReadSettings})
            hub.onTimer(timer, [] { publishMouseSettings(); });
        for (unsigned msg : {kMsgMouseReadAll, kMsgMouseReadSettings})
            hub.onMessage(msg, [](std::uintptr_t, std::intptr_t) {
                publishMouseSettings();
                return std::intptr_t{0};
            });
        publishMouseSettings();
        publishLighting(DeviceKind::Keyboard);
        publishLighting(DeviceKind::Pad);
        previews().find(hub.window());
        setPreviewSink(&previews());
        setKeyboardFramesEnabled(true);
        if (QWidget* w = hub.window().widget()) {
            auto* filter = new VisibilityFilter(hub.window());
            filter->setParent(w);
            w->installEventFilter(filter);
            filter->update();
        }
        if (skin::Control* page = hub.window().find(QStringLiteral("ms_deng_page")))
            if (QWidget* w = page->widget()) {
                auto* filter = new PageFilter(hub.window());
                filter->setParent(w);
                w->installEventFilter(filter);
            }
        if (auto* tab = hub.window().find<skin::Option>(QStringLiteral("kb_key_Op_tab")))
            setKeyTabSelected(tab->isSelected());
    });
}

} // namespace kavrel::lighting
