// The four lighting threads and the working state they share with the UI thread.
#include "kavrel/lighting/lighting_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <pthread.h>
#include <sched.h>

#include "kavrel/device/protocol.h"
#include "kavrel/lighting/effects.h"
#include "kavrel/lighting/engine.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/operations.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/mouse/live.h"
#include "kavrel/os/diag.h"

namespace kavrel::lighting {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often a thread whose device is away looks for it again. A connection is followed by the
// device's full read, which wakes the threads at once (wakeLightingThreads); the poll only
// covers a connection that comes without one.
constexpr std::chrono::milliseconds kAbsentPoll{10000};

// A wake-up for threads waiting on a change the UI thread makes (sync flags, visibility). A
// waiter holds only this lock and reads its stop flag, never the stop event's own lock: the
// stop event calls notify() under that lock.
class WakeSignal {
public:
    void notify() {
        { std::lock_guard lock(m_); }
        cv_.notify_all();
    }
    // Waits until pred() holds, stopping is set or the timeout passes (0: no timeout). False
    // when stopping is set.
    template <class Pred>
    bool waitFor(const std::atomic<bool>& stopping, std::chrono::milliseconds timeout, Pred pred) {
        std::unique_lock lock(m_);
        const auto until = Clock::now() + timeout;
        while (!stopping.load() && !pred()) {
            if (timeout.count() == 0)
                cv_.wait(lock);
            else if (cv_.wait_until(lock, until) == std::cv_status::timeout)
                break;
        }
        return !stopping.load();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
};

struct AtomicCell {
    std::atomic<std::uint32_t> colour{0};
    std::atomic<int> alpha{0};
    void store(Rgb q, unsigned a) {
        colour.store(previewWord(q), std::memory_order_relaxed);
        alpha.store(static_cast<int>(a), std::memory_order_relaxed);
    }
    PreviewCell load() const {
        return {colour.load(std::memory_order_relaxed), alpha.load(std::memory_order_relaxed)};
    }
};

struct Engine {
    // Each state is written by its own thread only; the UI thread asks for resets.
    KeyboardState keyboard;
    MouseState mouse;
    PadState pad;
    std::atomic<int> keyboardReset{-1}, mouseReset{-1}, padReset{-1};
    // Shared between threads: the keyboard's running hue (the pad's ripple advances it) and its
    // cursor (the synchronised column wave steps it).
    std::atomic<std::uint8_t> hueCursor{0}, cursor{0};

    std::atomic<bool> framesEnabled{true};
    std::atomic<bool> windowShown{true};
    // The mouse's lighting page is on screen within the window (its preview is seen).
    std::atomic<bool> mousePageShown{true};
    std::atomic<bool> keyTab{false};
    std::atomic<PreviewSink*> sink{nullptr};
    std::array<AtomicCell, kMouseLeds> mouseCells;
    std::array<AtomicCell, kPadLeds> padCells;
    WakeSignal wake;
};

Engine& engine() {
    static Engine e;
    return e;
}

// Installs the stop event's waker for the life of a thread: a stop sets the flag the thread's
// waits read and ends them at once.
class StopWaker {
public:
    explicit StopWaker(ExitEvent& exit) : exit_(exit) {
        exit_.setWaker([this] {
            stopping_.store(true);
            engine().wake.notify();
        });
    }
    ~StopWaker() { exit_.setWaker({}); }
    const std::atomic<bool>& stopping() const { return stopping_; }

private:
    ExitEvent& exit_;
    std::atomic<bool> stopping_{false};
};

bool pauseFor(const ExitEvent& exit, int ms) { return ms <= 0 ? stop::Running(exit) : stop::Pause(exit, std::chrono::milliseconds(ms)); }

// The animation is throughput work: as a batch thread its wake-ups (two or more per report sent)
// never preempt the task that is running, the one completing the device's reply among them, so
// the reply is whole when the thread runs. The thread keeps its share of the processor.
void runAsBatch() {
    sched_param p{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &p);
}

// A cycle's first pause, its stop check's 1 ms included.
bool cyclePause(const ExitEvent& exit, int ms) { return pauseFor(exit, static_cast<int>(stop::kCheckWait.count()) + ms); }

// Waits while the device is away; false when the stop event is set.
bool waitForDevice(const StopWaker& waker, DeviceChannel& ch) {
    while (!ch.IsConnected())
        if (!engine().wake.waitFor(waker.stopping(), kAbsentPoll, [&] { return ch.IsConnected(); })) return false;
    return !waker.stopping().load();
}

template <std::size_t N>
std::array<std::uint8_t, N> snapshotOf(DeviceKind d) {
    std::array<std::uint8_t, N> a{};
    sharedSettings(d).snapshot(a.data(), N);
    return a;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Tells the window once each time a device's preview starts or stops animating.
class AnimatingFlag {
public:
    AnimatingFlag(WorkerWindow& w, DeviceKind d) : w_(w), d_(d) {}
    ~AnimatingFlag() { set(false); }
    void set(bool on) {
        if (on == on_) return;
        on_ = on;
        if (PreviewSink* sink = engine().sink.load()) sink->previewAnimating(w_, d_, on);
    }

private:
    WorkerWindow& w_;
    DeviceKind d_;
    bool on_ = false;
};

// The breathing effects count effectStep in the device's record; the record is the UI thread's,
// so the new count is handed over (and reaches the device with the record's next write).
void handOverEffectStep(WorkerWindow& window, DeviceKind d, std::uint8_t before, std::uint8_t after) {
    if (before == after) return;
    window.RunOnUi([d, after] {
        if (d == DeviceKind::Mouse) {
            mouse::liveMouseSettings().setEffectStep(after);
            publishMouseSettings();
        } else {
            liveLightingSettings(d).setEffectStep(after);
            publishLighting(d);
        }
    });
}

void handOverKeys(KeyboardVariant variant, const KeyCells& cells) {
    PreviewSink* sink = engine().sink.load();
    if (!sink) return;
    const int show = engine().keyTab.load(std::memory_order_relaxed) ? 0 : 1;
    for (std::size_t k = 0; k < kKeyCount; ++k) sink->keyLight(k, keyPreviewWord(variant, cells[k]), cells[k].level, show);
}

constexpr const char* kKeyboardExit = "键盘灯光线程设定退出";
constexpr const char* kMouseExit = "鼠标灯光线程设定退出";
constexpr const char* kMouseNoMode = "鼠标灯光线程设定2";
constexpr const char* kPadExit = "鼠标垫灯光线程设定退出";
constexpr const char* kSyncExit = "同步灯光线程设定退出";

} // namespace

// ---------------------------------------------------------------- UI side

void selectKeyboardMode(std::uint8_t mode) {
    liveLightingSettings(DeviceKind::Keyboard).setMode(mode);
    publishLighting(DeviceKind::Keyboard);
    engine().keyboardReset.store(mode);
}

void selectMouseMode(std::string_view comboName, std::uint8_t mode) {
    auto& m = mouse::liveMouseSettings();
    engine().mouseReset.store(mode);
    m.setMode(mode);
    if (comboName == "ms_deng_combo_modeSelect0") {
        if (mode == 0) m.setColorful(255);
        if (mode == 5) m.setColorful(0);
    }
    sharedSettings(DeviceKind::Mouse).publish(m.bytes.data(), m.bytes.size());
}

void selectPadMode(std::uint8_t mode) {
    liveLightingSettings(DeviceKind::Pad).setMode(mode);
    publishLighting(DeviceKind::Pad);
    engine().padReset.store(mode);
}

void synchroniseLighting(DeviceKind source, const std::array<DeviceChannel*, 3>& channels) {
    synchronise(source, channels);
    engine().wake.notify();
}

void setKeyboardFramesEnabled(bool on) { engine().framesEnabled.store(on); }
bool keyboardFramesEnabled() { return engine().framesEnabled.load(); }
void setWindowShown(bool shown) {
    engine().windowShown.store(shown);
    engine().wake.notify();
}
void setMousePageShown(bool shown) {
    if (engine().mousePageShown.exchange(shown) != shown) engine().wake.notify();
}
bool mousePageShown() { return engine().mousePageShown.load(); }
void setKeyTabSelected(bool selected) { engine().keyTab.store(selected); }
void wakeLightingThreads() { engine().wake.notify(); }
std::uint8_t keyboardHueCursor() { return engine().hueCursor.load(); }
void setPreviewSink(PreviewSink* sink) { engine().sink.store(sink); }
PreviewCell mousePreviewCell(std::size_t led) { return engine().mouseCells[led].load(); }
PreviewCell padPreviewCell(std::size_t led) { return engine().padCells[led].load(); }

void resetLightingEngine() {
    Engine& e = engine();
    e.keyboard = {};
    e.mouse = {};
    e.pad = {};
    e.keyboardReset = e.mouseReset = e.padReset = -1;
    e.hueCursor = 0;
    e.cursor = 0;
    e.framesEnabled = true;
    e.windowShown = true;
    e.mousePageShown = true;
    e.keyTab = false;
}

// ---------------------------------------------------------------- threads

void KeyboardLightingThread(WorkerWindow& window, ExitEvent& exit) {
    stop::Begin(exit);
    runAsBatch();
    StopWaker waker(exit);
    Engine& e = engine();
    DeviceChannel& ch = window.Channel(DeviceKind::Keyboard);
    KeyCells cells{};
    KeyboardFrame frame{};
    AnimatingFlag animating(window, DeviceKind::Keyboard);
    if (pauseFor(exit, 1000)) {
        while (stop::Running(exit)) {
            const KeyboardVariant variant = keyboardVariant();
            if (const int mode = e.keyboardReset.exchange(-1); mode >= 0)
                resetKeyboardEffect(e.keyboard, variant, static_cast<std::uint8_t>(mode));
            const auto record = snapshotOf<LightingSettings::kSize>(DeviceKind::Keyboard);
            const EffectSettings s = EffectSettings::fromRecord(record.data());
            const auto& delays = KeyboardFrameDelay[std::min<std::size_t>(s.mode, KeyboardFrameDelay.size() - 1)];
            if (!cyclePause(exit, delays[std::min<std::size_t>(s.speed, delays.size() - 1)])) break;
            if (!ch.IsConnected()) {
                animating.set(false);
                if (!waitForDevice(waker, ch)) break;
                continue;
            }
            animating.set(!ch.sync.load());
            if (!ch.sync.load()) {
                if (!pauseFor(exit, keyboardEffectSleep(variant, s.mode))) break;
                std::array<std::uint8_t, CustomColorTable::kSlotSize> custom{};
                if ((variant == KeyboardVariant::Rgb && s.mode == 8) || (variant != KeyboardVariant::Rgb && s.mode == 6)) {
                    const std::size_t slot = std::min<std::size_t>(sharedCustom().load(0), CustomColorTable::kSlots - 1);
                    for (std::size_t i = 0; i < custom.size(); ++i)
                        custom[i] = sharedCustom().load(CustomHeader::kSize + slot * CustomColorTable::kSlotSize + i);
                }
                KeyboardState& st = e.keyboard;
                st.hueCursor = e.hueCursor.load();
                st.cursor = e.cursor.load();
                st.effectStep = record[9];
                keyboardEffect({variant, s, std::span<const std::uint8_t, CustomColorTable::kSlotSize>(custom)}, st, cells);
                handOverEffectStep(window, DeviceKind::Keyboard, record[9], st.effectStep);
                e.hueCursor.store(st.hueCursor);
                e.cursor.store(st.cursor);
                handOverKeys(variant, cells);
                const std::size_t n = buildKeyboardFrame(variant, cells, frame);
                if (e.framesEnabled.load()) cmd::WriteLightingFrame(ch, frame.data(), n);
            }
            e.hueCursor.fetch_add(1);
        }
    }
    os::debugLine(kKeyboardExit);
}

void MouseLightingThread(WorkerWindow& window, ExitEvent& exit) {
    stop::Begin(exit);
    runAsBatch();
    StopWaker waker(exit);
    Engine& e = engine();
    DeviceChannel& ch = window.Channel(DeviceKind::Mouse);
    MouseCells cells{};
    AnimatingFlag animating(window, DeviceKind::Mouse);
    if (pauseFor(exit, 3000)) {
        while (stop::Running(exit)) {
            if (e.mouseReset.exchange(-1) >= 0) resetMouseEffect(e.mouse);
            const auto record = snapshotOf<kSharedSettingsSize>(DeviceKind::Mouse);
            const EffectSettings s = EffectSettings::fromRecord(record.data());
            if (!cyclePause(exit, 2 * s.speed + 8 + 10 * s.speed)) break;
            if (!ch.IsConnected()) {
                animating.set(false);
                if (!waitForDevice(waker, ch)) break;
                continue;
            }
            animating.set(!ch.sync.load());
            if (ch.sync.load()) continue;
            // Nobody sees the preview of a hidden window or of another page: wait there, the
            // counters stay put.
            auto seen = [&e] { return e.windowShown.load() && e.mousePageShown.load(); };
            if (!seen()) {
                if (!e.wake.waitFor(waker.stopping(), std::chrono::milliseconds(0), [&] { return seen() || !ch.IsConnected(); }))
                    break;
                continue;
            }
            if (!pauseFor(exit, mouseEffectSleep(s.mode))) break;
            // dpiLevel 0-6 at byte 23, the indicator colours of levels 1-7 from byte 30.
            const std::size_t level = record[23] < 7 ? record[23] : 0;
            const Rgb dpi{record[30 + 3 * level], record[31 + 3 * level], record[32 + 3 * level]};
            e.mouse.effectStep = record[9];
            const bool drawn = mouseEffect(s, dpi, e.mouse, cells);
            handOverEffectStep(window, DeviceKind::Mouse, record[9], e.mouse.effectStep);
            if (!drawn) {
                os::debugLine(kMouseNoMode);
            } else {
                for (std::size_t i = 0; i < kMouseLeds; ++i)
                    e.mouseCells[i].store({cells[i].red, cells[i].green, cells[i].blue}, cells[i].level);
            }
            window.SetTimer(13, 10);
        }
    }
    os::debugLine(kMouseExit);
}

void PadLightingThread(WorkerWindow& window, ExitEvent& exit) {
    stop::Begin(exit);
    runAsBatch();
    StopWaker waker(exit);
    Engine& e = engine();
    DeviceChannel& ch = window.Channel(DeviceKind::Pad);
    PadOutput out;
    AnimatingFlag animating(window, DeviceKind::Pad);
    if (pauseFor(exit, 3000)) {
        while (stop::Running(exit)) {
            const auto record = snapshotOf<LightingSettings::kSize>(DeviceKind::Pad);
            const EffectSettings s = EffectSettings::fromRecord(record.data());
            if (const int mode = e.padReset.exchange(-1); mode >= 0) resetPadEffect(e.pad, static_cast<std::uint8_t>(mode));
            const auto& delays = PadFrameDelay[std::min<std::size_t>(s.mode, PadFrameDelay.size() - 1)];
            if (!cyclePause(exit, delays[std::min<std::size_t>(s.speed, delays.size() - 1)])) break;
            if (!ch.IsConnected()) {
                animating.set(false);
                if (!waitForDevice(waker, ch)) break;
                continue;
            }
            animating.set(!ch.sync.load());
            if (ch.sync.load()) continue;
            if (!pauseFor(exit, padEffectSleep(s.mode, s.speed))) break;
            std::uint8_t hue = e.hueCursor.load();
            const std::uint8_t hueBefore = hue;
            const bool event = s.mode == 8 && gMouseEventFlags[0].exchange(0) != 0;
            e.pad.effectStep = record[9];
            const bool drawn = padEffect({s, &hue, event, nowMs()}, e.pad, out);
            handOverEffectStep(window, DeviceKind::Pad, record[9], e.pad.effectStep);
            if (!drawn) continue;
            if (hue != hueBefore) e.hueCursor.fetch_add(static_cast<std::uint8_t>(hue - hueBefore));
            if (out.frameSize == 0) {
                if (!pauseFor(exit, out.pauseMs)) break;
                continue;
            }
            for (std::size_t i = 0; i < kPadLeds; ++i) e.padCells[i].store(out.color[i], out.alpha[i]);
            // A hidden window shows nothing: its preview is brought up to date when a frame comes
            // after it is shown again.
            if (PreviewSink* sink = e.sink.load(); sink && e.windowShown.load()) sink->padPreviewChanged(window);
            cmd::WriteLightingFrame(ch, out.frame.data(), out.frameSize);
        }
    }
    os::debugLine(kPadExit);
}

void SyncLightingThread(WorkerWindow& window, ExitEvent& exit) {
    stop::Begin(exit);
    runAsBatch();
    StopWaker waker(exit);
    Engine& e = engine();
    DeviceChannel* channels[3] = {&window.Channel(DeviceKind::Keyboard), &window.Channel(DeviceKind::Mouse),
                                  &window.Channel(DeviceKind::Pad)};
    auto anyConnected = [&] { return std::any_of(std::begin(channels), std::end(channels), [](DeviceChannel* c) { return c->IsConnected(); }); };
    auto anySync = [&] { return std::any_of(std::begin(channels), std::end(channels), [](DeviceChannel* c) { return c->sync.load(); }); };
    auto drawable = [] { return syncLighting().load(0) <= 3; };
    SyncOutput out;
    // The synchronised thread only says when it starts drawing on a device: when synchronisation
    // ends, the device's own thread says what it does.
    bool drawing[3] = {false, false, false};
    while (stop::Running(exit)) {
        // Nothing to draw until synchronisation starts (or draws a mode it has): wait for it
        // instead of polling.
        if (!anySync() || !drawable()) {
            std::fill(std::begin(drawing), std::end(drawing), false);
            if (!e.wake.waitFor(waker.stopping(), std::chrono::milliseconds(0), [&] { return anySync() && drawable(); })) break;
            continue;
        }
        const auto bytes = syncLighting().snapshot();
        const EffectSettings s = EffectSettings::fromSync(bytes.data());
        if (!cyclePause(exit, 4 * s.speed)) break;
        if (!anyConnected()) {
            if (!e.wake.waitFor(waker.stopping(), std::chrono::milliseconds(1000), anyConnected)) break;
            continue;
        }
        std::uint8_t cursor = e.cursor.load();
        if (!syncEffect(s, cursor, out)) continue;
        e.cursor.store(cursor);
        if (PreviewSink* sink = e.sink.load()) {
            for (std::size_t k = 0; k < kKeyCount; ++k) {
                const KeyCell& c = out.keyPreview[k];
                sink->keyLight(k, previewWord({c.red, c.green, c.blue}), c.level, e.keyTab.load() ? 0 : 1);
            }
        }
        for (std::size_t i = 0; i < kMouseLeds; ++i) {
            const KeyCell& c = out.mousePreview[i];
            e.mouseCells[i].store({c.red, c.green, c.blue}, c.level);
        }
        for (std::size_t i = 0; i < kPadLeds; ++i) {
            const KeyCell& c = out.padPreview[i];
            e.padCells[i].store({c.red, c.green, c.blue}, c.level);
        }
        if (PreviewSink* sink = e.sink.load(); sink && e.windowShown.load()) sink->syncPreviewChanged(window);
        const std::pair<const std::uint8_t*, std::size_t> frames[3] = {
            {out.keyboardFrame.data(), out.keyboardFrame.size()},
            {out.mouseFrame.data(), out.mouseFrame.size()},
            {out.padFrame.data(), out.padFrame.size()}};
        bool stopped = false;
        for (DeviceKind d : kAllDevices) {
            DeviceChannel& ch = *channels[static_cast<std::size_t>(d)];
            bool& said = drawing[static_cast<std::size_t>(d)];
            if (ch.sync.load() && !said)
                if (PreviewSink* sink = e.sink.load()) sink->previewAnimating(window, d, true);
            said = ch.sync.load();
            if (ch.sync.load())
                cmd::WriteLightingFrame(ch, frames[static_cast<std::size_t>(d)].first, frames[static_cast<std::size_t>(d)].second);
            else if (!pauseFor(exit, syncSkipSleep(d, s.mode)))
                stopped = true;
        }
        if (stopped || !pauseFor(exit, out.sleepAfterMs)) break;
    }
    os::debugLine(kSyncExit);
}

} // namespace kavrel::lighting
