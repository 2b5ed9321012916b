// The lighting pages ("kb_deng_", "ms_deng_", "mp_deng_" controls) and the synchronised-lighting
// tab ("sync_deng_"): each control edits the live lighting records, marks the device for the
// write-back and saves its files; a mode choice sets the page's panels. UI thread only.
#pragma once

#include "kavrel/device/device_kind.h"

#include <cstdint>

namespace kavrel::ui {
class Hub;
}

namespace kavrel::lighting {

// Hooks the lighting controls' routes, the page refresh the reads and synchronisation ask for,
// and a first refresh of the three pages at "windowinit".
void installPages(ui::Hub& hub);

// Shows the device's live lighting on its page (the refresh after loads, reads, record switches
// and synchronisation).
void refreshLightingPage(DeviceKind device);

// A colour chosen for the device (store) or only shown again (no store), as ARGB.
void setPageColour(DeviceKind device, std::uint32_t argb, bool store);

} // namespace kavrel::lighting
