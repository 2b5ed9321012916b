/*
 * Hooks the profile operations into the hub: profile and program-link notifications go to their
 * handlers, and stored selections are shown at initialisation.
 */
#include "kavrel/profiles/profile_ops.h"
#include "kavrel/skin/types.h"
#include "kavrel/ui/hub.h"

namespace kavrel::profiles {

void install(ui::Hub& hub) {
    hub.onRoute(ui::Handler::ProfileOperations, [&hub](const skin::Notification& n) { HandleProfileNotification(hub, n); });
    hub.onRoute(ui::Handler::ProgramLinks, [&hub](const skin::Notification& n) { HandleLinkNotification(hub, n); });
    hub.onInit([&hub] { ShowStoredSelections(hub); });
}

} // namespace kavrel::profiles
