#include "kavrel/ui/hub.h"

namespace kavrel::lighting {

// The synchronised-lighting tab keeps its placeholder until its page exists.
void installSyncTab(ui::Hub&) {}

} // namespace kavrel::lighting
