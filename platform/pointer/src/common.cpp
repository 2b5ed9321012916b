/*
 * Converts between the 1..20 speed scale and the -1..1 acceleration, picks the desktop from the
 * environment and builds its backend, and runs the Service's apply thread. Service and its thread
 * share one State under one mutex: callers store the latest speed or wheel value and notify, and
 * the thread takes both, applies them with the lock released, then records the speed as current.
 * The busy flag is set by callers and cleared by the thread only when nothing is queued, and
 * waitIdle waits on it. Stopping still lets the thread apply what is queued before it ends.
 */
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "kavrel/os/diag.h"
#include "kavrel/pointer/pointer.h"

namespace kavrel::pointer {

double accelFromSpeed(int speed) {
    return (std::clamp(speed, kSpeedMin, kSpeedMax) - kSpeedNeutral) / 10.0;
}

int speedFromAccel(double accel) {
    // NaN or infinity maps to the neutral speed rather than into the rounding below.
    if (!std::isfinite(accel)) return kSpeedNeutral;
    // accel 0.34 gives 13.4, rounded to 13; -1 gives 0, clamped up to 1.
    return static_cast<int>(std::clamp<long>(std::lround(accel * 10.0 + kSpeedNeutral), kSpeedMin, kSpeedMax));
}

bool MemoryBackend::applySpeed(int speed) {
    speed_ = std::clamp(speed, kSpeedMin, kSpeedMax);
    return true;
}

bool MemoryBackend::applyWheelLines(int lines) {
    // Stored as given: unlike the speed, wheel lines are not range-checked.
    wheel_ = lines;
    return true;
}

std::string_view desktopName(Desktop d) {
    switch (d) {
    case Desktop::Gnome: return "gnome";
    case Desktop::Kde: return "kde";
    case Desktop::X11: return "x11";
    case Desktop::NoDesktop: return "none";
    }
    // Reached only for a value outside the enumerators.
    return "none";
}

namespace {

std::string lower(std::string s) {
    // The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one both come back as "", so callers test only for emptiness.
    return v ? v : "";
}

} // namespace

Desktop detectDesktop() {
    const std::string forced = lower(env("KAVREL_POINTER_BACKEND"));
    // An unknown forced value is ignored and detection goes on from the environment.
    for (Desktop d : {Desktop::Gnome, Desktop::Kde, Desktop::X11, Desktop::NoDesktop})
        if (forced == desktopName(d)) return d;
    // XDG_CURRENT_DESKTOP is a colon-separated list, e.g. "ubuntu:GNOME".
    const std::string desktops = ":" + lower(env("XDG_CURRENT_DESKTOP")) + ":";
    // Wrapping the list in colons makes each search match whole entries only: "ubuntu:GNOME"
    // becomes ":ubuntu:gnome:". KDE is checked first, so a list naming both picks KDE.
    if (desktops.find(":kde:") != std::string::npos) return Desktop::Kde;
    for (const char* name : {":gnome:", ":gnome-classic:", ":unity:", ":budgie:", ":pantheon:", ":cinnamon:"})
        if (desktops.find(name) != std::string::npos) return Desktop::Gnome;
    if (!env("DISPLAY").empty()) return Desktop::X11;
    return Desktop::NoDesktop;
}

std::unique_ptr<Backend> makeBackend(Desktop d) {
    std::unique_ptr<Backend> b;
    switch (d) {
    case Desktop::Gnome: b = makeGnomeBackend(); break;
    case Desktop::Kde: {
        const std::string xdg = env("XDG_CONFIG_HOME");
        b = makeKdeBackend(!xdg.empty() ? std::filesystem::path(xdg) : std::filesystem::path(env("HOME")) / ".config");
        break;
    }
    case Desktop::X11: b = makeX11Backend(); break;
    case Desktop::NoDesktop: break;
    }
    // Only GNOME and KDE fall back to X11; a failed X11 backend is not retried.
    if (!b && d != Desktop::X11 && d != Desktop::NoDesktop && !env("DISPLAY").empty()) b = makeX11Backend();
    if (!b) {
        os::debugf("pointer settings: no desktop backend for %s; the values are kept, not applied",
                   std::string(desktopName(d)).c_str());
        // The result is never null, so callers need no check.
        b = std::make_unique<MemoryBackend>();
    }
    return b;
}

// ---------------------------------------------------------------- the apply thread

struct Service::State {
    Factory factory;
    mutable std::mutex m;
    std::condition_variable cv;
    std::optional<int> speed;  // queued
    std::optional<int> wheel;  // queued
    // Starts true so waitIdle blocks until the thread has made the backend and read its speed.
    bool busy = true;          // making the backend or applying
    bool stop = false;
    int current = kSpeedNeutral;
    std::string name;
    std::thread thread;

    void run() {
        // The factory runs here, on the apply thread; a missing factory or a null result falls
        // back to memory.
        std::unique_ptr<Backend> backend = factory ? factory() : nullptr;
        if (!backend) backend = std::make_unique<MemoryBackend>();
        // Read before taking the lock, so currentSpeed and the apply calls do not wait on the
        // desktop.
        const std::optional<int> read = backend->readSpeed();
        std::unique_lock lock(m);
        name = std::string(backend->name());
        if (read) current = std::clamp(*read, kSpeedMin, kSpeedMax);
        for (;;) {
            // Stays true when values were queued during the last apply, so waitIdle keeps waiting
            // for them.
            busy = speed || wheel;
            cv.notify_all();
            cv.wait(lock, [this] { return stop || speed || wheel; });
            // A stop with values still queued goes round once more, which is how the destructor
            // gets pending applies finished.
            if (!speed && !wheel) break; // stopped with nothing queued
            busy = true;
            // Taking and clearing both slots means a value queued during the apply below becomes
            // the next round's work.
            const std::optional<int> s = std::exchange(speed, std::nullopt);
            const std::optional<int> w = std::exchange(wheel, std::nullopt);
            // Applies run unlocked so callers can keep queuing while the desktop is slow.
            lock.unlock();
            if (s && !backend->applySpeed(*s))
                os::debugf("pointer settings (%s): the speed %d was not applied", backend->name().data(), *s);
            if (w && !backend->applyWheelLines(*w))
                os::debugf("pointer settings (%s): wheel lines %d kept in the files, not applied here",
                           backend->name().data(), *w);
            lock.lock();
            // Recorded even when the backend reported failure; wheel lines never touch current.
            if (s) current = std::clamp(*s, kSpeedMin, kSpeedMax);
        }
        busy = false;
        cv.notify_all();
        lock.unlock();
        backend.reset(); // on this thread, where it was made
    }
};

Service::Service(Factory factory) : s_(std::make_unique<State>()) {
    s_->factory = std::move(factory);
    // The raw State pointer stays valid because the destructor joins the thread before s_ is
    // freed.
    s_->thread = std::thread([s = s_.get()] { s->run(); });
}

Service::~Service() {
    {
        std::lock_guard lock(s_->m);
        s_->stop = true;
    }
    s_->cv.notify_all();
    // Blocks until every queued apply has run.
    s_->thread.join();
}

void Service::applySpeed(int speed) {
    {
        std::lock_guard lock(s_->m);
        // Overwrites a value the thread has not yet taken: calls with 5 then 12 in quick
        // succession may apply only 12.
        s_->speed = speed;
        // Set here, not by the thread, so a waitIdle right after this call cannot return before
        // the value is applied.
        s_->busy = true;
    }
    s_->cv.notify_all();
}

void Service::applyWheelLines(int lines) {
    {
        std::lock_guard lock(s_->m);
        s_->wheel = lines;
        s_->busy = true;
    }
    s_->cv.notify_all();
}

int Service::currentSpeed() const {
    std::lock_guard lock(s_->m);
    return s_->current;
}

void Service::waitIdle() {
    std::unique_lock lock(s_->m);
    // Wakes only when the thread has run out of work; the destructor's stop does not change busy.
    s_->cv.wait(lock, [this] { return !s_->busy; });
}

std::string Service::backendName() const {
    std::lock_guard lock(s_->m);
    return s_->name;
}

} // namespace kavrel::pointer
