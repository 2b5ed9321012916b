#include "kavrel/lighting/feature.h"

#include "kavrel/lighting/operations.h"
#include "kavrel/skin/types.h"
#include "kavrel/ui/hub.h"

namespace kavrel::lighting {
namespace {

// The main window's timer and message numbers of the reads.
constexpr int kTimerKeyboardReadAll = 11;
constexpr int kTimerPadReadAll = 12;
constexpr unsigned kMsgPadReadAll = 2561;
constexpr unsigned kMsgPadReadSettings = 2562;
constexpr unsigned kMsgKeyboardReadAll = 2817;
constexpr unsigned kMsgKeyboardReadLighting = 2818;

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
        if (n.is(skin::notify::kItemSelect) && n.senderName() == QLatin1String("mp_deng_combo_profile")) {
            if (switchPadRecord(hub.channel(DeviceKind::Pad), static_cast<int>(n.wParam)) == PadSwitch::Switched)
                refreshPage(DeviceKind::Pad);
        }
    });
}

} // namespace kavrel::lighting
