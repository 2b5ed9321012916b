// The program's interface on the session bus ("io.kavrel.Kavrel1" at "/io/kavrel/Kavrel1"):
// devices, profiles, mouse performance and key writes for scripts and the kavrelctl command.
// Every call runs on the UI thread through the operations the controls use.
#pragma once

namespace kavrel::ui {
class Hub;
}

namespace kavrel::dbus {

inline constexpr const char* kServiceName = "io.kavrel.Kavrel1";
inline constexpr const char* kObjectPath = "/io/kavrel/Kavrel1";
inline constexpr const char* kInterfaceName = "io.kavrel.Kavrel1";

// Registers the service and its object on the session bus (a diagnostic line when there is no
// session bus or the name is taken) and hooks the signals into the window. One line in the
// feature list.
void install(ui::Hub& hub);

} // namespace kavrel::dbus
