// The mouse's DPI page ("Mouse_DPI.xml"): the page refresh, every edit of its controls with the
// dirty flag and the file saves, the on-board profile switch, the settings read-back (timer 9,
// message 2306), the full read (timer 8, message 2305), the factory resets of the mouse and the
// mouse pad, and the system pointer speed and wheel lines. Everything runs on the UI thread; the
// system settings are applied on the pointer service's own thread.
#pragma once

#include <functional>

namespace kavrel::ui {
class Hub;
}
namespace kavrel::pointer {
class Service;
}

namespace kavrel::mouse {

// Steps of the page refresh that belong to other pages; each runs when set.
struct PageHooks {
    // With the mode-refresh flag: select the live mode in "ms_deng_combo_modeSelect0" without
    // notification and run that combo's mode selection.
    std::function<void()> modeSelection;
    // The lighting controls of the mouse from the live lighting fields.
    std::function<void()> lightingControls;
    // The mouse key page for an on-board slot.
    std::function<void(int slot)> keyPage;
};
PageHooks& pageHooks();

// Hooks the page into the main window (routes, timers 8 and 9, messages 2305, 2306) and starts
// the pointer service for the session's desktop. One line in the feature list.
void install(ui::Hub& hub);

// The pointer service started by install() (null before).
pointer::Service* pointerService();

void RefreshPage(ui::Hub& hub);

// After a device-settings profile was loaded into the live state: pointer-speed slider and
// wheel edit from the loaded values and both applied to the system, page refresh, the 54 bytes
// written at once (command 6), then the dirty flag for the write-back.
void ApplyDeviceProfile(ui::Hub& hub);
// After a mouse lighting profile was loaded: slider and wheel edit, wheel lines applied, page
// refresh and the dirty flag.
void ApplyLightingProfile(ui::Hub& hub);

// The handlers, callable on their own (profile operations, tests).
void SwitchProfile(ui::Hub& hub, int p);
void ReadBack(ui::Hub& hub);
void ReloadAll(ui::Hub& hub);
void ResetMouse(ui::Hub& hub);
void ResetPad(ui::Hub& hub);
// Applies the live pointerSpeed (corrected to 1..20 and stored) / wheelLines to the system.
void ApplyPointerSpeed();
void ApplyWheelLines();

} // namespace kavrel::mouse
