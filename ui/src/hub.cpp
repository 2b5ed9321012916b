/*
 * Holds the process-wide Hub pointer in an atomic, so it can be set and read without a lock.
 */
#include "kavrel/ui/hub.h"

#include <atomic>

namespace kavrel::ui {

namespace {
std::atomic<Hub*> gHub{nullptr};
}

Hub* hub() { return gHub.load(); }
void setHub(Hub* h) { gHub.store(h); }

} // namespace kavrel::ui
