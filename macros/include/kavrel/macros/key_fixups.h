// Key records that play macros (types 0x70 and 0x71, param1 = macro index) follow the list when
// a macro is deleted.
#pragma once

#include <array>
#include <cstddef>

#include "kavrel/keys/key_function.h"
#include "kavrel/keys/key_state.h"

namespace kavrel::macros {

using KeyBlocks = std::array<keys::KeyBlock, keys::kKeyBlockSlots>;

// True when one of the first slotCount slots of any block plays macro `index`.
bool macroInUse(const KeyBlocks& blocks, std::size_t slotCount, std::size_t index);

// After macro `deleted` was removed: a slot playing it gets its factory record, a slot playing a
// later macro plays the same macro at its new index. The first slotCount slots of every block.
// Returns the number of records changed.
std::size_t fixKeysAfterDelete(KeyBlocks& blocks, const keys::KeyBlock& defaults, std::size_t slotCount,
                               std::size_t deleted);

// The used key slots of a device: the mouse's 8 buttons, the keyboard's reported slot count
// (cut to a block's 170 whole records).
std::size_t usedKeySlots(DeviceKind device, std::size_t keyboardSlots);

} // namespace kavrel::macros
