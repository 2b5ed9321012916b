#include "kavrel/device/workers.h"

#include <list>
#include <memory>
#include <optional>
#include <span>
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

namespace {

// Whether a presence watcher runs for each device, and the news of its connections: a consumer
// thread whose device is absent waits for that news instead of searching on its own.
struct PresenceNews {
    std::mutex m;
    std::condition_variable cv;
    int watchers[3] = {0, 0, 0};
    std::uint64_t pokes[3] = {0, 0, 0}; // stops of the consumer threads' waits
};

PresenceNews& presenceNews() {
    static PresenceNews* news = new PresenceNews; // consumer threads may outlive main()
    return *news;
}

std::size_t slot(DeviceKind d) { return d == DeviceKind::Keyboard ? 0 : d == DeviceKind::Mouse ? 1 : 2; }

// Called after the watcher changed the channel's connection or its own running state, so the
// waiting consumer thread re-reads both.
void tellConsumer(DeviceKind d, int watcherDelta = 0) {
    PresenceNews& n = presenceNews();
    {
        std::lock_guard lock(n.m);
        n.watchers[slot(d)] += watcherDelta;
    }
    n.cv.notify_all();
}

// One device's watch: its state from cycle to cycle.
class PresenceWatch {
public:
    PresenceWatch(WorkerWindow& window, DeviceKind d)
        : window_(window), spec_(presenceSpec(d)), channel_(window.Channel(d)), dev_(channel_.Device()) {}

    // One cycle; false when the enumeration failed (no detection of this device from now on).
    bool cycle() {
        const DeviceKind d = spec_.device;
        const bool wasConnected = channel_.IsConnected();
        {
            std::lock_guard lock(channel_.TransactionLock());
            if (!channel_.IsConnected()) {
                if (!dev_.EnumerateInterfaces()) return false;
                while (std::optional<std::string> path = dev_.NextInterfacePath()) {
                    if (VendorIdFromPath(*path) != channel_.VendorId()) continue;
                    if (!dev_.Open(*path, true, true, true, false)) continue;
                    if (!matchesIdentity(dev_, channel_.VendorId(), channel_.ProductId(), channel_.UsagePage(),
                                         channel_.Usage())) {
                        dev_.Close();
                        continue;
                    }
                    if (d == DeviceKind::Keyboard)
                        SetDetectedKeyboardVariant(KeyboardVariantFromRelease(dev_.Attributes().versionNumber));
                    channel_.connected.store(true);
                    sameModeShown_ = -1;
                    announced_ = true;
                    announceConnection(window_, spec_);
                    break;
                }
                if (firstCycle_ && channel_.IsConnected()) window_.PostMessage(window_.WakeMessage(), 0, 0);
                dev_.FreeInterfacePaths();
                if (announced_ && !channel_.IsConnected()) {
                    announced_ = false;
                    channel_.sync.store(false);
                    dev_.Close();
                    announceLoss(window_, spec_);
                }
            } else if (!probePath(dev_.DevicePath())) {
                channel_.connected.store(false);
                channel_.sync.store(false);
                dev_.Close();
                announced_ = false;
                announceLoss(window_, spec_);
            } else {
                bool show = false;
                for (DeviceKind other : kAllDevices)
                    show = show || (other != d && window_.Channel(other).IsConnected());
                if (sameModeShown_ != static_cast<int>(show)) {
                    sameModeShown_ = show;
                    WorkerWindow* w = &window_;
                    const char* name = spec_.sameMode;
                    window_.RunOnUi([w, name, show] { w->SetControlVisible(name, show); });
                }
            }
        }
        firstCycle_ = false;
        if (channel_.IsConnected() != wasConnected) tellConsumer(d);
        return true;
    }

    const PresenceSpec& spec() const { return spec_; }

private:
    WorkerWindow& window_;
    const PresenceSpec& spec_;
    DeviceChannel& channel_;
    HidDevice& dev_;
    bool firstCycle_ = true;
    // Whether the window was last told the device is there. A send that failed disconnects the
    // channel without the watcher's probe; when the next search then finds nothing, the device
    // went in the middle of a transfer and the loss is announced from the search.
    bool announced_ = false;
    // The last visibility handed to the shared-mode switch (-1 none yet): the step is only
    // queued on a change.
    int sameModeShown_ = -1;
};

} // namespace

void PresenceWatchers(WorkerWindow& window, ExitEvent& exit, std::span<const DeviceKind> devices) {
    stop::Begin(exit);
    std::list<PresenceWatch> watches;
    for (DeviceKind d : devices) {
        watches.emplace_back(window, d);
        tellConsumer(d, +1);
    }
    while (!watches.empty() && stop::Running(exit)) {
        for (auto it = watches.begin(); it != watches.end();) {
            if (it->cycle()) {
                ++it;
                continue;
            }
            tellConsumer(it->spec().device, -1);
            it = watches.erase(it);
        }
        if (watches.empty() || !stop::Pause(exit, kPresenceCycle)) break;
    }
    for (const PresenceWatch& w : watches) {
        tellConsumer(w.spec().device, -1);
        os::debugLine(w.spec().exitLine);
    }
}

void PresenceWatcher(WorkerWindow& window, ExitEvent& exit, DeviceKind d) {
    const DeviceKind one[] = {d};
    PresenceWatchers(window, exit, one);
}

void AllPresenceWatchers(WorkerWindow& window, ExitEvent& exit) {
    // The order the separate watchers were started in.
    static constexpr DeviceKind kOrder[] = {DeviceKind::Mouse, DeviceKind::Keyboard, DeviceKind::Pad};
    PresenceWatchers(window, exit, kOrder);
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

// While a presence watcher runs for the device and has not found it, a search of the consumer
// thread would find nothing either: the thread sleeps until the watcher reports the connection,
// the watcher ends or the thread is stopped, and searches at once then. True when it waited.
// Without a watcher, or while the device is connected but its consumer collection not yet found,
// the thread searches every second on its own.
bool waitForConnection(WorkerWindow& window, DeviceKind d, const ExitEvent& exit) {
    PresenceNews& n = presenceNews();
    const std::size_t i = slot(d);
    DeviceChannel& channel = window.Channel(d);
    std::unique_lock lock(n.m);
    if (n.watchers[i] == 0 || channel.IsConnected()) return false;
    const std::uint64_t pokes = n.pokes[i];
    lock.unlock();
    if (!stop::Running(exit)) return true; // a stop that came before this poke count was read
    lock.lock();
    n.cv.wait(lock, [&] { return n.watchers[i] == 0 || channel.IsConnected() || n.pokes[i] != pokes; });
    return true;
}

void consumerThread(WorkerWindow& window, ExitEvent& exit, DeviceKind d, const ConsumerMatch& m,
                    const char* exitLine) {
    stop::Begin(exit);
    HidDevice& dev = ConsumerDevice(d);
    // The stop also ends a wait for the presence watcher's news (the waker runs under the
    // event's lock, which is never taken under the news lock).
    exit.setWaker([&dev, d] {
        dev.Abort();
        PresenceNews& n = presenceNews();
        {
            std::lock_guard lock(n.m);
            ++n.pokes[slot(d)];
        }
        n.cv.notify_all();
    });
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
        if (ended) break;
        if (!found && waitForConnection(window, d, exit)) continue;
        if (!stop::Pause(exit, found ? kConsumerProbePause : kConsumerSearchPause)) break;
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
