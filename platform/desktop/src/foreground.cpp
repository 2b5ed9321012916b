/*
 * Follows the X11 active window over one Xlib connection per ForegroundWatch and turns it into a
 * process id and then an executable. The constructor opens the display, registers it with a
 * process-wide error handler that swallows errors on it, interns two atoms and subscribes to root
 * property changes. foregroundProcess reads the root's active-window property, then that window's
 * PID property, then the resource extension's client id when built with it. waitForChange drains
 * Xlib's queue and polls the connection together with an eventfd that wake() writes, so another
 * thread can cut a wait short. A connection that closes during a wait is dropped; afterwards every
 * query answers 0 or "".
 */
#include "kavrel/desktop/foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#ifdef KAVREL_HAVE_XRES
#include <X11/extensions/XRes.h>
#endif

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <cstdint>
#include <cstdlib>

#include "kavrel/os/diag.h"

namespace kavrel::desktop {

// wakeFd stays -1 if eventfd failed. xres is true only when the server offers the resource
// extension at version 1.2 or later. wakeups is atomic so wakeups() can read it from another
// thread.
struct ForegroundWatch::Impl {
    Display* display = nullptr;
    Window root = 0;
    Atom activeWindow = 0;
    Atom wmPid = 0;
    int wakeFd = -1;
    bool xres = false;
    std::atomic<unsigned long> wakeups{0};
};

namespace {

// X errors on our connections (a window that vanished between two requests) are answers, not
// faults. The handler is process-wide: errors of other connections go to the handler it replaced.
std::mutex gDisplaysLock;
// Only errors on displays listed here are swallowed by onXError.
std::vector<Display*> gDisplays;
XErrorHandler gPreviousHandler = nullptr;

int onXError(Display* d, XErrorEvent* e) {
    {
        std::lock_guard lock(gDisplaysLock);
        if (std::find(gDisplays.begin(), gDisplays.end(), d) != gDisplays.end()) return 0;
    }
    // Errors on other connections go to the handler that was in place before, or are ignored when
    // there was none.
    return gPreviousHandler ? gPreviousHandler(d, e) : 0;
}

void addOurDisplay(Display* d) {
    std::lock_guard lock(gDisplaysLock);
    gDisplays.push_back(d);
    // Installed when the list goes from empty to one entry. removeOurDisplay never restores the
    // old handler, so a later reinstall gets onXError back, and the check keeps it from forwarding
    // to itself.
    if (gDisplays.size() == 1) {
        XErrorHandler previous = XSetErrorHandler(onXError);
        if (previous != onXError) gPreviousHandler = previous;
    }
}

void removeOurDisplay(Display* d) {
    std::lock_guard lock(gDisplaysLock);
    gDisplays.erase(std::remove(gDisplays.begin(), gDisplays.end(), d), gDisplays.end());
}

// A 32-bit single-value property. Its type is not checked: window managers store the active
// window as WINDOW, tools (xprop, scripts) often as CARDINAL.
std::optional<unsigned long> cardinalProperty(Display* d, Window w, Atom property) {
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one long item. Xlib hands format-32 data back as longs, hence the unsigned long
    // read below.
    if (XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &actualType, &format, &items, &after,
                           &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> out;
    // nullopt when the property is missing (type None) or is not exactly one 32-bit item; data is
    // freed on every path.
    if (data && actualType != None && format == 32 && items == 1) out = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return out;
}

} // namespace

ForegroundWatch::ForegroundWatch(const std::string& display) : impl_(std::make_unique<Impl>()) {
    // Non-blocking, so wake() never stalls and the drain read in waitForChange returns at once.
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const char* name = display.empty() ? nullptr : display.c_str();
    // With no name and no DISPLAY, XOpenDisplay is skipped and display stays null, so connected()
    // answers false.
    if (!name && !std::getenv("DISPLAY")) {
        os::debugLine(std::getenv("WAYLAND_DISPLAY")
                          ? "program links: a Wayland session without an X server; the program in front is unknown, links never switch"
                          : "program links: no X display; the program in front is unknown, links never switch");
        return;
    }
    impl_->display = XOpenDisplay(name);
    if (!impl_->display) {
        os::debugf("program links: cannot open the X display %s; links never switch", name ? name : std::getenv("DISPLAY"));
        return;
    }
    addOurDisplay(impl_->display);
    impl_->root = DefaultRootWindow(impl_->display);
    impl_->activeWindow = XInternAtom(impl_->display, "_NET_ACTIVE_WINDOW", False);
    impl_->wmPid = XInternAtom(impl_->display, "_NET_WM_PID", False);
    // Without this mask, changes to _NET_ACTIVE_WINDOW would never arrive as PropertyNotify
    // events.
    XSelectInput(impl_->display, impl_->root, PropertyChangeMask);
#ifdef KAVREL_HAVE_XRES
    int event = 0, error = 0, major = 0, minor = 0;
    // The client-id query used in foregroundProcess needs version 1.2.
    impl_->xres = XResQueryExtension(impl_->display, &event, &error) &&
                  XResQueryVersion(impl_->display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
#endif
    // Flushes now so the event subscription reaches the server before the first wait instead of
    // with the next request.
    XFlush(impl_->display);
}

ForegroundWatch::~ForegroundWatch() {
    if (impl_->display) {
        XCloseDisplay(impl_->display);
        removeOurDisplay(impl_->display);
    }
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

bool ForegroundWatch::connected() const { return impl_->display != nullptr; }

unsigned long ForegroundWatch::wakeups() const { return impl_->wakeups.load(); }

pid_t ForegroundWatch::foregroundProcess() {
    Display* d = impl_->display;
    if (!d) return 0;
    const auto window = cardinalProperty(d, impl_->root, impl_->activeWindow);
    // A window id of 0 means no window is active.
    if (!window || *window == 0) return 0;
    const Window w = static_cast<Window>(*window);
    if (const auto pid = cardinalProperty(d, w, impl_->wmPid); pid && *pid > 0)
        return static_cast<pid_t>(*pid);
#ifdef KAVREL_HAVE_XRES
    if (impl_->xres) {
        XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        pid_t out = 0;
        if (XResQueryClientIds(d, 1, &spec, &count, &values) == Success) {
            // Takes the first positive pid among the returned values and stops there.
            for (long i = 0; i < count && out <= 0; ++i) out = XResGetClientPid(&values[i]);
            XResClientIdsDestroy(count, values);
        }
        if (out > 0) return out;
    }
#endif
    return 0;
}

std::string ForegroundWatch::foregroundProgram() { return programOfProcess(foregroundProcess()); }

bool ForegroundWatch::waitForChange(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{impl_->wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
    Display* d = impl_->display;
    if (d) fds[1].fd = ConnectionNumber(d);
    // The deadline is fixed once and the time left is recomputed each round, so ignored events do
    // not stretch the wait. With a 500 ms timeout and an unrelated event at 200 ms, the next poll
    // waits about 300 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool changed = false;
    for (;;) {
        // Events already read into Xlib's queue would not wake poll.
        while (d && XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            // Changes to other root properties are consumed here without ending the wait.
            if (e.type == PropertyNotify && e.xproperty.atom == impl_->activeWindow) changed = true;
        }
        if (changed) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int n = ::poll(fds, d ? 2 : 1, static_cast<int>(left.count()));
        // A failed poll is retried with the time left recomputed.
        if (n < 0) continue;
        if (n == 0) break;
        // Reading the eventfd resets its counter, so a wake() consumed here does not also end the
        // next wait.
        if (fds[0].revents & POLLIN) {
            std::uint64_t v = 0;
            [[maybe_unused]] const auto r = ::read(impl_->wakeFd, &v, sizeof v);
            changed = true;
            break;
        }
        // After the connection closes, later rounds poll only the eventfd, until the timeout or a
        // wake().
        if (fds[1].revents & (POLLERR | POLLHUP)) {
            os::debugLine("program links: the X connection was closed");
            XCloseDisplay(d);
            removeOurDisplay(d);
            impl_->display = d = nullptr;
        }
    }
    // Counted on every return, whether the wait ended by a change, a wake() or the timeout.
    impl_->wakeups.fetch_add(1);
    return changed;
}

void ForegroundWatch::wake() {
    const std::uint64_t one = 1;
    // Several wake() calls before a wait add up in the counter and end just one wait.
    [[maybe_unused]] const auto r = ::write(impl_->wakeFd, &one, sizeof one);
}

} // namespace kavrel::desktop
