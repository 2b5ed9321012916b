// The program in front of the user: the X11 active window (_NET_ACTIVE_WINDOW of the root), its
// process (_NET_WM_PID, else the X resource extension's client id), and that process's
// executable. Programs run by the Windows compatibility layer's loader are named by the Windows
// program they run, translated to its Linux path, so that linking the game's .exe matches.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::desktop {

// The executable of a process: /proc/PID/exe, or for a compatibility-layer loader the Linux path
// of the Windows program named on its command line. "" when unknown.
std::string programOfProcess(pid_t pid);

// Whether an executable path is one of the compatibility layer's loaders (by file name:
// wine, wine64, wine-preloader, wine64-preloader).
bool isWindowsLoader(std::string_view executable);

// A Windows path ("C:\\Games\\x.exe") as a Linux path through prefix/dosdevices: the drive
// link, then each component matched without regard to case where the exact name is missing.
// nullopt when the path has no drive letter or the drive is not linked.
std::optional<std::string> windowsPathToLinux(std::string_view windowsPath, const std::string& prefix);

// The file name of a stored program path: the part after the last '/' or '\\' (catalogues
// written on Windows hold backslashes).
std::string_view programFileName(std::string_view path);

// Paths compared as the links compare them: without regard to case (ASCII and other letters
// through the C library's wide lower-casing).
bool samePath(std::string_view a, std::string_view b);

// One connection to the X server, used by one thread. Without a display (no DISPLAY, a Wayland
// session without XWayland) every query answers "" and a diagnostic says so once.
class ForegroundWatch {
public:
    // display: the X display name; empty = $DISPLAY.
    explicit ForegroundWatch(const std::string& display = {});
    ~ForegroundWatch();
    ForegroundWatch(const ForegroundWatch&) = delete;
    ForegroundWatch& operator=(const ForegroundWatch&) = delete;

    bool connected() const;
    // The executable of the active window's process; "" when none or unknown.
    std::string foregroundProgram();
    // The active window's process id; 0 when none or unknown.
    pid_t foregroundProcess();
    // Sleeps until the active window changes, wake() is called or the timeout passes; true when
    // woken by a change or wake(). Other root property changes are consumed without waking.
    bool waitForChange(std::chrono::milliseconds timeout);
    // Any thread: ends the current (or next) waitForChange at once.
    void wake();

    // Number of times waitForChange returned, for the idle-cost measurement.
    unsigned long wakeups() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kavrel::desktop
