// Applying a loaded or reset profile: the member's pages are refreshed and its records sent to
// the device, through the key, lighting and mouse features.
#pragma once

#include "kavrel/device/device_kind.h"
#include "kavrel/profiles/profile_kind.h"

namespace kavrel::ui {
class Hub;
}

namespace kavrel::profiles {

// After a selection loaded the profile (SelectProfile).
void applySelectedProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);
// Before the reset reads the factory file (mouse device settings: full refresh mark).
void prepareReset(ui::Hub& hub, DeviceKind d, ProfileKind k);
// After the reset copied the factory body and saved the selected files.
void applyResetProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);

} // namespace kavrel::profiles
