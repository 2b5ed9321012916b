#include "kavrel/device/workers.h"

#include <memory>
#include <optional>
#include <vector>

#include "kavrel/device/keyboard_variant.h"
#include "kavrel/hid/hid.h"
#include "kavrel/os/diag.h"

namespace kavrel {

std::atomic<std::uint32_t> gMouseEventFlags[2];

// ---------------------------------------------------------------- exit event

void ExitEvent::set() {
    {
        std::lock_guard lock(m_);
        set_ = true;
        if (waker_) waker_();
    }
    cv_.notify_all();
}

void ExitEvent::reset() {
    std::lock_guard lock(m_);
    set_ = false;
}

bool ExitEvent::isSet() const {
    std::lock_guard lock(m_);
    return set_;
}

bool ExitEvent::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [this] { return set_; });
}

void ExitEvent::setWaker(std::function<void()> waker) {
    std::lock_guard lock(m_);
    waker_ = std::move(waker);
    if (set_ && waker_) waker_();
}

namespace {

// The probe of the watchers: the node behind the path is still there. Nothing stays open.
bool probePath(const std::string& path) { return hid::probeInterface(path); }

bool matchesIdentity(HidDevice& dev, std::uint16_t vid, std::uint16_t pid, std::uint16_t usagePage,
                     std::uint16_t usage) {
    const HidAttributes a = dev.Attributes();
    const HidCaps c = dev.Capabilities();
    return a.vendorId == vid && a.productId == pid && c.usagePage == usagePage && c.usage == usage;
}

} // namespace

// ---------------------------------------------------------------- presence watcher

namespace {

// A device whose tab is selected when the watched device goes while it stays.
struct Fallback {
    DeviceKind device;
    const char* tab;
    bool show; // also made visible (the mouse leaves the pad's tab as it is)
};

// What tells the three watchers apart.
struct PresenceSpec {
    DeviceKind device;
    const char* tab;
    const char* panel;
    const char* sameMode;
    int readAllTimer;
    bool restoresDeviceProfile;
    Fallback fallbacks[2];
    const char* exitLine;
};

constexpr PresenceSpec kPresence[] = {
    {DeviceKind::Keyboard, "kb_tab", "kb_tab_panel", "kb_deng_same_mode", workermsg::kTimerKeyboardReadAll, true,
     {{DeviceKind::Mouse, "ms_tab", true}, {DeviceKind::Pad, "mp_tab", true}},
     "键盘设备侦测线程设定退出"},
    {DeviceKind::Mouse, "ms_tab", "ms_tab_panel", "ms_deng_same_mode", workermsg::kTimerMouseReadAll, true,
     {{DeviceKind::Keyboard, "kb_tab", true}, {DeviceKind::Pad, "mp_tab", false}},
     "鼠标设备侦测线程设定退出"},
    {DeviceKind::Pad, "mp_tab", "mp_tab_panel", "mp_deng_same_mode", workermsg::kTimerPadReadAll, false,
     {{DeviceKind::Keyboard, "kb_tab", true}, {DeviceKind::Mouse, "ms_tab", true}},
     "鼠标垫设备侦测线程设定退出"},
};

const PresenceSpec& presenceSpec(DeviceKind d) {
    for (const PresenceSpec& s : kPresence)
        if (s.device == d) return s;
    return kPresence[1];
}

// The connection is accepted: the window's detection steps, in their order.
void announceConnection(WorkerWindow& window, const PresenceSpec& spec) {
    WorkerWindow* w = &window;
    const PresenceSpec* s = &spec;
    window.RunOnUi([w, s] {
        if (s->restoresDeviceProfile) w->SelectStoredDeviceProfile(s->device);
        w->SetTimer(s->readAllTimer, 500);
        w->SetControlVisible(s->tab, true);
        w->SelectOption(s->tab);
        if (s->device == DeviceKind::Mouse)
            w->OnMouseDetected();
        else
            w->OnDeviceDetected(s->device);
        w->SetControlVisible(s->panel, true);
    });
}

// The device is gone: its tab is hidden and another connected device's tab selected, or the
// window told that the last device went.
void announceLoss(WorkerWindow& window, const PresenceSpec& spec) {
    const Fallback* next = nullptr;
    for (const Fallback& f : spec.fallbacks)
        if (window.Channel(f.device).IsConnected()) {
            next = &f;
            break;
        }
    WorkerWindow* w = &window;
    const char* tab = spec.tab;
    window.RunOnUi([w, tab, next] {
        w->SetControlVisible(tab, false);
        if (!next) return;
        w->SelectOption(next->tab);
        w->SetControlFocus(next->tab);
        if (next->show) w->SetControlVisible(next->tab, true);
    });
    if (!next) window.PostMessage(workermsg::kLastDeviceGone, 0, 0);
}

} // namespace

void PresenceWatcher(WorkerWindow& window, ExitEvent& exit, DeviceKind d) {
    stop::Begin(exit);
    const PresenceSpec& spec = presenceSpec(d);
    DeviceChannel& channel = window.Channel(d);
    HidDevice& dev = channel.Device();
    bool firstCycle = true;
    // Whether the window was last told the device is there. A send that failed disconnects the
    // channel without the watcher's probe; when the next search then finds nothing, the device
    // went in the middle of a transfer and the loss is announced from the search.
    bool announced = false;
    // The last visibility handed to the shared-mode switch (-1 none yet): the step is only
    // queued on a change.
    int sameModeShown = -1;

    while (stop::Running(exit)) {
        {
            std::lock_guard lock(channel.TransactionLock());
            if (!channel.IsConnected()) {
                if (!dev.EnumerateInterfaces()) return; // no detection from now on
                while (std::optional<std::string> path = dev.NextInterfacePath()) {
                    if (VendorIdFromPath(*path) != channel.VendorId()) continue;
                    if (!dev.Open(*path, true, true, true, false)) continue;
                    if (!matchesIdentity(dev, channel.VendorId(), channel.ProductId(), channel.UsagePage(),
                                         channel.Usage())) {
                        dev.Close();
                        continue;
                    }
                    if (d == DeviceKind::Keyboard)
                        SetDetectedKeyboardVariant(KeyboardVariantFromRelease(dev.Attributes().versionNumber));
                    channel.connected.store(true);
                    sameModeShown = -1;
                    announced = true;
                    announceConnection(window, spec);
                    break;
                }
                if (firstCycle && channel.IsConnected()) window.PostMessage(window.WakeMessage(), 0, 0);
                dev.FreeInterfacePaths();
                if (announced && !channel.IsConnected()) {
                    announced = false;
                    channel.sync.store(false);
                    dev.Close();
                    announceLoss(window, spec);
                }
            } else if (!probePath(dev.DevicePath())) {
                channel.connected.store(false);
                channel.sync.store(false);
                dev.Close();
                announced = false;
                announceLoss(window, spec);
            } else {
                bool show = false;
                for (DeviceKind other : kAllDevices)
                    show = show || (other != d && window.Channel(other).IsConnected());
                if (sameModeShown != static_cast<int>(show)) {
                    sameModeShown = show;
                    WorkerWindow* w = &window;
                    const char* name = spec.sameMode;
                    window.RunOnUi([w, name, show] { w->SetControlVisible(name, show); });
                }
            }
        }
        firstCycle = false;
        if (!stop::Pause(exit, kPresenceCycle)) break;
    }
    os::debugLine(spec.exitLine);
}

void MousePresenceWatcher(WorkerWindow& window, ExitEvent& exit) { PresenceWatcher(window, exit, DeviceKind::Mouse); }

void KeyboardPresenceWatcher(WorkerWindow& window, ExitEvent& exit) {
    PresenceWatcher(window, exit, DeviceKind::Keyboard);
}

void PadPresenceWatcher(WorkerWindow& window, ExitEvent& exit) { PresenceWatcher(window, exit, DeviceKind::Pad); }

// ---------------------------------------------------------------- consumer threads

HidDevice& ConsumerDevice(DeviceKind d) {
    // Kept for the life of the process: a consumer thread left running at exit still has it.
    static HidDevice* keyboard = new HidDevice;
    static HidDevice* mouse = new HidDevice;
    static HidDevice* pad = new HidDevice;
    return d == DeviceKind::Keyboard ? *keyboard : d == DeviceKind::Mouse ? *mouse : *pad;
}

bool HandleConsumerUsage(WorkerWindow& window, DeviceKind d, std::uint16_t usage) {
    if (d == DeviceKind::Keyboard) {
        switch (usage) {
        case announce::kLightingChanged: window.SendMessage(workermsg::kKeyboardReadLighting); return true;
        case announce::kProfileChanged: window.SendMessage(workermsg::kKeyboardReadAll); return true;
        default: return false;
        }
    }
    if (d == DeviceKind::Pad) {
        switch (usage) {
        case announce::kLightingChanged: window.SendMessage(workermsg::kPadReadSettings); return true;
        case announce::kProfileChanged: window.SendMessage(workermsg::kPadReadAll); return true;
        default: return false;
        }
    }
    switch (usage) {
    case announce::kLightingChanged:
        if (window.Channel(DeviceKind::Mouse).IsConnected())
            window.SetTimer(workermsg::kTimerMouseReadSettings, 10);
        return true;
    case announce::kProfileChanged: window.SendMessage(workermsg::kMouseReadAll); return true;
    case announce::kMouseEvent:
        gMouseEventFlags[0].store(1);
        gMouseEventFlags[1].store(1);
        return true;
    default: return false;
    }
}

namespace {

// The first usage of the first decoded item of a report.
std::uint16_t firstUsage(HidDevice& dev, const std::vector<std::uint8_t>& report) {
    HidReport& in = dev.InputReport();
    if (in.items.empty()) return 0;
    if (!dev.UnpackInputReport(report.data(), report.size(), in.items)) return 0;
    const HidReportItem& item = in.items.front();
    if (!item.isButton) return item.usage;
    return item.usageList.empty() ? 0 : item.usageList.front();
}

enum class Session { DeviceGone, Stopped, Broken };

// Reads announcements until the device is gone or the thread is stopped.
Session readAnnouncements(WorkerWindow& window, DeviceKind d, HidDevice& dev, ExitEvent& exit) {
    const std::size_t length = dev.Capabilities().inputReportByteLength;
    std::vector<std::uint8_t> report(length);
    for (;;) {
        // Checked before every read, so a stop that came while the collection was being opened
        // is not missed (the waker only aborts what is already open).
        if (!stop::Running(exit)) return Session::Stopped;
        if (dev.ReadReport(length, report.data(), kInfiniteTimeout)) {
            HandleConsumerUsage(window, d, firstUsage(dev, report));
            continue;
        }
        if (exit.isSet()) return Session::Stopped;
        if (!probePath(dev.DevicePath())) return Session::DeviceGone;
        // Still present but this opening cannot read (it was aborted or its link died): reading
        // it again would fail at once forever, so search and open afresh.
        return Session::Broken;
    }
}

void consumerThread(WorkerWindow& window, ExitEvent& exit, DeviceKind d, const ConsumerMatch& m,
                    const char* exitLine) {
    stop::Begin(exit);
    HidDevice& dev = ConsumerDevice(d);
    exit.setWaker([&dev] { dev.Abort(); });
    bool found = false;
    bool ended = false;
    while (!ended && stop::Running(exit)) {
        if (!found) {
            if (!dev.EnumerateInterfaces()) {
                exit.setWaker({});
                return; // no announcements from now on
            }
            while (std::optional<std::string> path = dev.NextInterfacePath()) {
                if (VendorIdFromPath(*path) != m.vendorId || ProductIdFromPath(*path) != m.productId) continue;
                if (!dev.Open(*path, true, false, true, false)) continue;
                if (!matchesIdentity(dev, m.vendorId, m.productId, m.usagePage, m.usage)) {
                    dev.Close();
                    continue;
                }
                found = true;
                const Session s = readAnnouncements(window, d, dev, exit);
                if (s != Session::Stopped) found = false;
                if (s == Session::Stopped) ended = true;
                dev.Close();
                break;
            }
            dev.FreeInterfacePaths();
        } else if (!probePath(dev.DevicePath())) {
            found = false;
        }
        if (ended || !stop::Pause(exit, found ? kConsumerProbePause : kConsumerSearchPause)) break;
    }
    exit.setWaker({});
    os::debugLine(exitLine);
}

} // namespace

void KeyboardConsumerThread(WorkerWindow& window, ExitEvent& exit) {
    consumerThread(window, exit, DeviceKind::Keyboard, kKeyboardConsumer, "键盘同步线程设定退出");
}

void MouseConsumerThread(WorkerWindow& window, ExitEvent& exit) {
    consumerThread(window, exit, DeviceKind::Mouse, kMouseConsumer, "鼠标同步线程设定测试退出");
}

void PadConsumerThread(WorkerWindow& window, ExitEvent& exit) {
    consumerThread(window, exit, DeviceKind::Pad, kPadConsumer, "鼠标垫同步线程设定退出");
}

} // namespace kavrel
