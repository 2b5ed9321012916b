// Lighting in the main window: the device reads on their timers and messages, the mouse pad's
// record switch, and the refresh of a device's lighting page after a read.
#pragma once

#include <functional>

#include "kavrel/device/device_kind.h"

namespace kavrel::ui {
class Hub;
}

namespace kavrel::lighting {

// Hooks timers 11 and 12, messages 2561, 2562, 2817 and 2818 and the record-switch combo. The
// hooks may run any time, on every connection of a device.
void install(ui::Hub& hub);

// What refreshes a device's lighting page (the lighting editor sets it); nothing until then.
void setPageRefresh(std::function<void(DeviceKind)> refresh);
void refreshPage(DeviceKind device);

} // namespace kavrel::lighting
