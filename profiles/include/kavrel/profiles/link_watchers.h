// The program-link watchers: automatic profile switching by the program in front, started last
// among the workers, in this order.
#pragma once

#include <chrono>
#include <string>

#include "kavrel/device/workers.h"

namespace kavrel::profiles {

// One loop serves every kind: each cycle reads the program in front once and, for each of the
// seven combos, selects the lowest position linked to it (flag 1, same path without regard to
// case), else the stored selection; a selection that switched is followed 100 ms later by the
// stored selection written back, so "select" keeps the user's choice. Selections run on the UI
// thread, in order, and the loop waits for them. The loop wakes when the active window changes
// and every period; a cycle with the same program and unchanged catalogues does nothing.
void MouseDeviceLinkWatcher(WorkerWindow& window, ExitEvent& exit);
// The device-settings loop above covers the key kinds too; this worker only keeps the stop
// protocol (it costs no wake-ups).
void MouseKeyLinkWatcher(WorkerWindow& window, ExitEvent& exit);

struct LinkWatchOptions {
    std::string display;                    // X display; empty = $DISPLAY
    std::chrono::milliseconds period{400};  // wake-up without a change of the active window
    std::chrono::milliseconds afterSwitch{100};
};
void RunLinkWatcher(WorkerWindow& window, ExitEvent& exit, const LinkWatchOptions& options);

// Cycles run so far by the watchers of this process (for the idle-cost measurement).
unsigned long linkWatcherCycles();

} // namespace kavrel::profiles
