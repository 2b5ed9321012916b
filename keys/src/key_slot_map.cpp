/*
 * Maps each keyboard layout position to the first slot, among the device's first n default slots,
 * whose code equals that position's layout code; n is capped at KeyBlock::kSlots. A position with
 * no matching slot keeps whatever entry the map already held, and when two slots match, the lower
 * one wins.
 */
#include "kavrel/keys/key_slot_map.h"

#include <algorithm>

namespace kavrel::keys {

void buildKeySlotMap(const KeyBlock& defaults, std::size_t slotCount, KeySlotMap& map) {
    const std::size_t n = std::min(slotCount, KeyBlock::kSlots);
    const auto layout = keyboardLayoutTable();
    for (std::size_t i = 0; i < kKeyboardPositions; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (defaults.slot(j) == layout[i]) {
                map.entries[i] = static_cast<std::uint16_t>(j);
                break;
            }
        }
    }
}

// A position past the table or still holding kNoKeySlot yields nullopt rather than a slot index.
std::optional<std::uint16_t> slotOfPosition(const KeySlotMap& map, std::size_t position) {
    if (position >= map.entries.size() || map.entries[position] == kNoKeySlot) return std::nullopt;
    return map.entries[position];
}

} // namespace kavrel::keys
