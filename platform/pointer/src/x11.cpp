// Any X11 session: libinput's "Accel Speed" property of every pointer device through XInput2,
// else the core pointer acceleration.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "kavrel/os/diag.h"
#include "kavrel/pointer/pointer.h"

namespace kavrel::pointer {
namespace {

// Xlib's default error handler ends the process; a device that goes away between the query and
// the property call must only skip that device.
int ignoreXError(Display*, XErrorEvent* e) {
    // Logs the failed request and returns, so the call that failed carries on and the caller sees
    // whatever that call returned.
    os::debugf("pointer settings: X error %d (request %d)", e->error_code, e->request_code);
    return 0;
}

void installErrorHandler() {
    static std::once_flag once;
    // The handler is set once per process, even if several backends are created, and it covers
    // every Display the process opens.
    std::call_once(once, [] { XSetErrorHandler(ignoreXError); });
}

constexpr const char* kAccelProperty = "libinput Accel Speed";
constexpr int kCoreDenominator = 5; // core acceleration = speed / 5 (10 -> 2/1, the X default)

class X11Backend final : public Backend {
public:
    X11Backend(Display* d, bool xi2) : d_(d), xi2_(xi2) {}
    ~X11Backend() override { XCloseDisplay(d_); }
    std::string_view name() const override { return "x11"; }

    std::optional<int> readSpeed() override {
        // The first device whose property reads back decides the speed; the other devices are not
        // consulted.
        for (int id : accelDevices()) {
            float f = 0;
            if (readAccel(id, f)) return speedFromAccel(f);
        }
        int num = 0, den = 0, threshold = 0;
        XGetPointerControl(d_, &num, &den, &threshold);
        // Guards the division below. A core setting of 3/2 gives 3*5/2 = 7.5, which rounds to 8
        // and is then clamped to the speed range.
        if (den <= 0) return std::nullopt;
        return std::clamp(static_cast<int>(std::lround(static_cast<double>(num) * kCoreDenominator / den)), kSpeedMin,
                          kSpeedMax);
    }

    // Every matching device gets the same value. Only when none has the property does the core
    // acceleration get speed/5 (speed 10 gives 10/5), and the result is true either way.
    bool applySpeed(int speed) override {
        const std::vector<int> devices = accelDevices();
        float value = static_cast<float>(accelFromSpeed(speed));
        // If this atom is None, accelDevices has already returned nothing, so the loop below never
        // uses it.
        const Atom prop = XInternAtom(d_, kAccelProperty, True);
        const Atom floatType = XInternAtom(d_, "FLOAT", False);
        for (int id : devices)
            XIChangeProperty(d_, id, prop, floatType, 32, XIPropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
        if (devices.empty())
            XChangePointerControl(d_, True, False, std::clamp(speed, kSpeedMin, kSpeedMax), kCoreDenominator, 0);
        // Waits until the server has handled the requests, so errors from devices that vanished
        // reach ignoreXError before this returns.
        XSync(d_, False);
        return true;
    }

    // Wheel lines cannot be set through this backend.
    bool applyWheelLines(int) override { return false; }

private:
    bool readAccel(int device, float& out) {
        const Atom prop = XInternAtom(d_, kAccelProperty, True);
        const Atom floatType = XInternAtom(d_, "FLOAT", False);
        // An atom that does not exist on the server means no device can carry the property.
        if (prop == None) return false;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads one 32-bit item at offset 0 without deleting the property.
        const bool ok = XIGetProperty(d_, device, prop, 0, 1, False, floatType, &type, &format, &items, &after, &data) ==
                            Success &&
                        type == floatType && format == 32 && items >= 1 && data;
        if (ok) {
            // 32-bit items come as longs on the client side only for XGetWindowProperty; XI2
            // properties keep their format.
            float f;
            std::memcpy(&f, data, sizeof f);
            out = f;
        }
        if (data) XFree(data);
        // When ok is false, out is left untouched. NaN or infinite values are rejected like a
        // failed read.
        return ok && std::isfinite(out);
    }

    // The pointer devices (slaves) that carry libinput's acceleration property.
    std::vector<int> accelDevices() {
        std::vector<int> ids;
        // With no XI2 or no property atom the list is empty, and callers fall back to core
        // acceleration.
        if (!xi2_ || XInternAtom(d_, kAccelProperty, True) == None) return ids;
        int n = 0;
        XIDeviceInfo* info = XIQueryDevice(d_, XIAllDevices, &n);
        for (int i = 0; i < n; ++i) {
            if (info[i].use != XISlavePointer) continue;
            float f;
            // The probe read also filters out devices whose property is missing or not a float.
            if (readAccel(info[i].deviceid, f)) ids.push_back(info[i].deviceid);
        }
        if (info) XIFreeDeviceInfo(info);
        return ids;
    }

    Display* d_;
    bool xi2_;
};

} // namespace

std::unique_ptr<Backend> makeX11Backend(const std::string& display) {
    installErrorHandler();
    // An empty name passes nullptr, which makes Xlib use the DISPLAY environment variable.
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) return nullptr;
    int opcode = 0, event = 0, error = 0;
    // These in/out values ask for XI 2.0; the query fails on servers without XI2.
    int major = 2, minor = 0;
    const bool xi2 = XQueryExtension(d, "XInputExtension", &opcode, &event, &error) &&
                     XIQueryVersion(d, &major, &minor) == Success;
    // The backend owns the display and closes it in its destructor.
    return std::make_unique<X11Backend>(d, xi2);
}

} // namespace kavrel::pointer
