// The features that hook into the main window, in installation order.
#include "main_hub.h"

#include "kavrel/dbus/service.h"
#include "kavrel/keys/key_page.h"
#include "kavrel/lighting/feature.h"
#include "kavrel/lighting/lighting_page.h"
#include "kavrel/macros/feature.h"
#include "kavrel/mouse/page.h"
#include "kavrel/profiles/profile_ops.h"

namespace kavrel::app {

void installFeatures(ui::Hub& hub) {
    // First: its window-init step loads the stored profiles that the pages then show.
    profiles::install(hub);
    lighting::install(hub);
    mouse::install(hub);
    keys::install(hub);
    macros::install(hub);
    lighting::installPages(hub);
    // Last: its profile-change signal follows every other hook of a selection.
    dbus::install(hub);
}

} // namespace kavrel::app
