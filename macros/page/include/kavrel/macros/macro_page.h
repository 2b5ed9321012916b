// The macro pages of the mouse ("ms_" controls) and the keyboard ("kb_"): one implementation,
// the device a parameter. The name list and the store, the action list and its editor,
// recording through the device hook, the insert panels, reorder and delete, the dirty guard.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "kavrel/device/device_kind.h"
#include "kavrel/macros/macro_action.h"

namespace kavrel::ui {
class Hub;
}

namespace kavrel::macros {

void installMacroPages(ui::Hub& hub);

// Editor state (tests).
struct MacroPageState {
    std::optional<std::size_t> macro;   // selected macro
    std::vector<MacroAction> actions;   // the action list's records, in order
    std::optional<std::size_t> row;     // selected action row
    bool dirty = false;
    bool recording = false;
};
MacroPageState macroPageState(DeviceKind device);

} // namespace kavrel::macros
