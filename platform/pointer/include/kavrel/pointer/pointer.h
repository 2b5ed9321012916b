// The system's pointer speed and wheel scroll lines, set where the user's desktop keeps them:
// GNOME (GSettings), KDE Plasma (its input and global settings files with their change
// notification) or any other X11 session (the libinput acceleration of every pointer device,
// else the core pointer acceleration). A Service applies values on its own thread, so callers on
// the UI thread never wait for the desktop. Plain C++ in the interface; GIO and Xlib stay inside.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::pointer {

// The program's speed scale: 1..20, 10 the desktop's neutral middle.
inline constexpr int kSpeedMin = 1;
inline constexpr int kSpeedMax = 20;
inline constexpr int kSpeedNeutral = 10;

// Speed 1..20 -> acceleration -1..1 of GSettings, libinput and Plasma, linear through
// 10 -> 0 and 20 -> 1 (1 -> -0.9); out-of-range speeds are clamped first.
double accelFromSpeed(int speed);
// The nearest speed of an acceleration, clamped to 1..20.
int speedFromAccel(double accel);

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string_view name() const = 0;
    // The desktop's current speed, nothing when it cannot be read.
    virtual std::optional<int> readSpeed() = 0;
    // False when the value could not be set.
    virtual bool applySpeed(int speed) = 0;
    // False when the desktop keeps no such setting or it could not be set.
    virtual bool applyWheelLines(int lines) = 0;
};

// Keeps the values in memory: the backend when no desktop is found (and in tests).
class MemoryBackend final : public Backend {
public:
    std::string_view name() const override { return "none"; }
    std::optional<int> readSpeed() override { return speed_; }
    bool applySpeed(int speed) override;
    bool applyWheelLines(int lines) override;
    int speed() const { return speed_; }
    int wheelLines() const { return wheel_; }

private:
    int speed_ = kSpeedNeutral;
    int wheel_ = 3;
};

// GSettings "org.gnome.desktop.peripherals.mouse" "speed"; null when the schema is not
// installed. GNOME has no wheel-lines setting: applyWheelLines returns false.
std::unique_ptr<Backend> makeGnomeBackend();

// Plasma: "kcminputrc" [Mouse] XLbInptPointerAcceleration and "kdeglobals" [KDE]
// WheelScrollLines in configDir, each change announced on the session bus (when notify is set
// and a bus is there) as KConfig and KGlobalSettings do.
std::unique_ptr<Backend> makeKdeBackend(const std::filesystem::path& configDir, bool notify = true);

// X11 (display name, empty = $DISPLAY): "libinput Accel Speed" of every pointer device that has
// it, else the core pointer acceleration (speed / 5). Null when the display cannot be opened.
// X11 keeps no wheel-lines setting: applyWheelLines returns false.
std::unique_ptr<Backend> makeX11Backend(const std::string& display = {});

enum class Desktop { Gnome, Kde, X11, NoDesktop };
std::string_view desktopName(Desktop d);

// The session's desktop: $KAVREL_POINTER_BACKEND when set ("gnome", "kde", "x11", "none"), else
// $XDG_CURRENT_DESKTOP (KDE; GNOME and the desktops that read its settings), else X11 when
// $DISPLAY is set, else none.
Desktop detectDesktop();
// The backend of a desktop, falling back to X11 and then to memory when it cannot be made.
std::unique_ptr<Backend> makeBackend(Desktop d);

// The apply thread. The backend is made on that thread by the factory, then the current speed
// is read. Applies queue and return at once; of several queued values of one kind only the
// last is applied.
class Service {
public:
    using Factory = std::function<std::unique_ptr<Backend>()>;
    explicit Service(Factory factory);
    ~Service(); // finishes the queued applies, then ends the thread
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void applySpeed(int speed);
    void applyWheelLines(int lines);
    // The speed read at start, then the last applied one (10 until the first read finishes).
    int currentSpeed() const;
    // Blocks until the backend exists and every queued apply has run.
    void waitIdle();
    // The backend's name once made ("" before).
    std::string backendName() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace kavrel::pointer
