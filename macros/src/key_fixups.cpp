/*
 * Keeps key blocks consistent with the macro list by checking which slots play a macro, and by
 * repointing or resetting those slots when a macro is deleted. Only the first slotCount slots of
 * each block are looked at.
 */
#include "kavrel/macros/key_fixups.h"

#include <algorithm>

namespace kavrel::macros {

namespace {
bool playsMacro(const keys::KeyFunction& f) {
    return f.type == keys::KeyType::Macro || f.type == keys::KeyType::MacroRepeat;
}
} // namespace

bool macroInUse(const KeyBlocks& blocks, std::size_t slotCount, std::size_t index) {
    // Clamping keeps j inside the block even when a caller passes a larger count.
    slotCount = std::min(slotCount, keys::KeyBlock::kSlots);
    for (const auto& block : blocks)
        for (std::size_t j = 0; j < slotCount; ++j) {
            keys::KeyFunction f = block.slot(j);
            if (playsMacro(f) && f.param1 == index) return true;
        }
    return false;
}

std::size_t fixKeysAfterDelete(KeyBlocks& blocks, const keys::KeyBlock& defaults, std::size_t slotCount,
                               std::size_t deleted) {
    slotCount = std::min(slotCount, keys::KeyBlock::kSlots);
    std::size_t changed = 0;
    for (auto& block : blocks)
        for (std::size_t j = 0; j < slotCount; ++j) {
            keys::KeyFunction f = block.slot(j);
            if (!playsMacro(f)) continue;
            // Example: with keys on macros 1, 2 and 3 and macro 2 deleted, the key on 1 stays, the
            // key on 2 takes the default slot, the key on 3 becomes 2, and 2 is returned.
            if (f.param1 == deleted) {
                block.setSlot(j, defaults.slot(j));
                ++changed;
            } else if (f.param1 > deleted) {
                --f.param1;
                block.setSlot(j, f);
                ++changed;
            }
        }
    return changed;
}

std::size_t usedKeySlots(DeviceKind device, std::size_t keyboardSlots) {
    // A mouse always uses eight slots, whatever keyboardSlots says.
    if (device == DeviceKind::Mouse) return 8;
    return std::min(keyboardSlots, keys::KeyBlock::kSlots);
}

} // namespace kavrel::macros
