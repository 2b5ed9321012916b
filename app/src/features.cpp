// The features that hook into the main window, in installation order.
#include "main_hub.h"

namespace kavrel::app {

void installFeatures(ui::Hub& hub) {
    (void)hub;
}

} // namespace kavrel::app
