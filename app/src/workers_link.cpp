/*
 * Connects the worker threads to the main window. MainWindowWorkerLink passes messages, timers and
 * device channels straight to the window it wraps, and queues steps on the UI thread that run only
 * while that window is still the live instance. It also shows, focuses or selects controls by
 * name, applies the stored device profile, and switches the keyboard lighting variant on
 * detection. installWorkerBodies registers a body for each worker; each body names its thread,
 * creates its own shared link around the window, and then runs the worker's loop on it.
 */
#include "kavrel/app/window_workers.h"

#include "kavrel/app/main_window.h"
#include "kavrel/app/messages.h"
#include "kavrel/device/keyboard_variant.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/lighting_threads.h"
#include "kavrel/os/diag.h"
#include "kavrel/skin/control.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/thread.h"

#include <pthread.h>

#ifdef KAVREL_APP_HAVE_PROFILES
#include "kavrel/profiles/link_watchers.h"
#include "kavrel/profiles/profile_list.h"
#include "kavrel/skin/lists.h"
#endif

namespace kavrel::app {

// The workers raise the window's own numbers.
static_assert(workermsg::kMouseReadAll == msg::kMouseReadAll);
static_assert(workermsg::kKeyboardReadAll == msg::kKeyboardReadAll);
static_assert(workermsg::kKeyboardReadLighting == msg::kKeyboardReadLighting);
static_assert(workermsg::kLastDeviceGone == msg::kLastDeviceGone);
// The timer ids that workers arm through SetTimer are passed to the window unchanged, so they too
// must equal the window's own ids.
static_assert(workermsg::kTimerMouseReadAll == timer::kMouseReadAll);
static_assert(workermsg::kTimerMouseReadSettings == timer::kMouseReadSettings);
static_assert(workermsg::kTimerKeyboardReadAll == timer::kKeyboardReadAll);
static_assert(workermsg::kTimerPadReadAll == timer::kPadReadAll);
static_assert(workermsg::kPadReadAll == msg::kPadReadAll);
static_assert(workermsg::kPadReadSettings == msg::kPadReadSettings);

namespace {
// Converts using the view's explicit length, so the view does not have to be null-terminated.
QString qname(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }
} // namespace

// Returns the window's own channel by reference, so the worker and the window work on the same
// DeviceChannel object.
DeviceChannel& MainWindowWorkerLink::Channel(DeviceKind d) { return window_.channel(d); }

void MainWindowWorkerLink::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    window_.PostMessage(msg, wParam, lParam);
}

// Unlike PostMessage, this returns the window's result for the message to the worker.
std::intptr_t MainWindowWorkerLink::SendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return window_.SendMessage(msg, wParam, lParam);
}

void MainWindowWorkerLink::SetTimer(int id, int ms) { window_.SetTimer(id, ms); }

unsigned MainWindowWorkerLink::WakeMessage() { return wakeMessage(); }

void MainWindowWorkerLink::RunOnUi(std::function<void()> step) {
    // Queued behind the window's posted messages of this thread, so the order holds.
    CMainWnd* window = &window_;
    // Capturing shared_from_this keeps the link alive until the queued step has run, even if the
    // worker that queued it has already returned. The link must therefore be owned by a
    // shared_ptr, as the bodies made in over() are.
    skin::postToUi([keep = shared_from_this(), window, step = std::move(step)] {
        // A step queued for a window that is no longer the current instance is dropped instead of
        // run against it.
        if (CMainWnd::instance() == window)
            step();
    });
}

void MainWindowWorkerLink::SelectStoredDeviceProfile(DeviceKind d) {
#ifdef KAVREL_APP_HAVE_PROFILES
    // Applied on every arrival, also when the combo already shows the stored profile.
    if (!profiles::selectStoredDeviceProfile(window_, d))
        os::debugf("%s: the stored selection is not in the list",
                   profiles::profileComboName(d, profiles::ProfileKind::Device).c_str());
#else
    // Without profile support this only logs, and the selection is left unchanged.
    os::debugf("%s device profile selection: not built yet", std::string(devicePrefix(d)).c_str());
#endif
}

void MainWindowWorkerLink::OnDeviceDetected(DeviceKind d) {
    if (d != DeviceKind::Keyboard)
        return;
    // Compared with the variant the lighting code currently holds, and set only when the two
    // differ, so a repeated detection of the same keyboard is neither logged nor applied again.
    const auto variant = static_cast<lighting::KeyboardVariant>(DetectedKeyboardVariant());
    if (variant == lighting::keyboardVariant())
        return;
    os::debugf("keyboard variant %d", static_cast<int>(variant));
    // The full read armed with the detection refreshes the lighting page with this variant.
    lighting::setKeyboardVariant(variant);
}

// A name that matches no control is ignored without any error; the same holds for SelectOption and
// SetControlFocus.
void MainWindowWorkerLink::SetControlVisible(std::string_view name, bool visible) {
    if (skin::Control* c = window_.find(qname(name)))
        c->setVisible(visible);
}

void MainWindowWorkerLink::SelectOption(std::string_view name) {
    if (auto* option = window_.find<skin::Option>(qname(name)))
        option->setSelected(true, true);
}

void MainWindowWorkerLink::SetControlFocus(std::string_view name) {
    if (skin::Control* c = window_.find(qname(name)))
        c->setFocus();
}

namespace {

// Thread names (at most 15 characters) tell the workers apart in ps, top and /proc.
template <void (*Body)(WorkerWindow&, ExitEvent&)>
WorkerBody over(const char* threadName) {
    // The returned function runs on the new worker thread, so the name and the link both belong to
    // that thread.
    return [threadName](WorkerStart start) {
        pthread_setname_np(pthread_self(), threadName);
        // Each thread gets its own link, owned by a shared_ptr so that RunOnUi can extend its
        // lifetime past the end of Body.
        auto link = std::make_shared<MainWindowWorkerLink>(*start.window);
        Body(*link, *start.exitEvent);
    };
}

} // namespace

void installWorkerBodies() {
    // One thread watches all three devices (one wake-up per cycle instead of three); the
    // keyboard's and the pad's own entries stay without a body and are not started.
    setWorkerBody(Worker::MousePresenceWatcher, over<AllPresenceWatchers>("presence"));
    // An empty body means the worker's entry exists but its thread is never started.
    setWorkerBody(Worker::KeyboardPresenceWatcher, {});
    setWorkerBody(Worker::PadPresenceWatcher, {});
    setWorkerBody(Worker::MouseConsumerThread, over<MouseConsumerThread>("ms-consumer"));
    setWorkerBody(Worker::KeyboardConsumerThread, over<KeyboardConsumerThread>("kb-consumer"));
    setWorkerBody(Worker::PadConsumerThread, over<PadConsumerThread>("mp-consumer"));
    setWorkerBody(Worker::KeyboardLightingThread, over<lighting::KeyboardLightingThread>("kb-lighting"));
    setWorkerBody(Worker::MouseLightingThread, over<lighting::MouseLightingThread>("ms-lighting"));
    setWorkerBody(Worker::PadLightingThread, over<lighting::PadLightingThread>("mp-lighting"));
    setWorkerBody(Worker::SyncLightingThread, over<lighting::SyncLightingThread>("sync-lighting"));
#ifdef KAVREL_APP_HAVE_PROFILES
    // The profile link watchers get bodies only in builds that have profiles; otherwise these
    // entries keep whatever was set before.
    setWorkerBody(Worker::MouseDeviceLinkWatcher, over<profiles::MouseDeviceLinkWatcher>("ms-device-link"));
    setWorkerBody(Worker::MouseKeyLinkWatcher, over<profiles::MouseKeyLinkWatcher>("ms-key-link"));
#endif
}

} // namespace kavrel::app
