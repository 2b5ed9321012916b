// The byte image the device plays macros (and recoil patterns) from, and its transfer.
//
// Image: AA 55, total length L (u16), macro count N (u16), 10 zero bytes, N block offsets (u16),
// then per macro: action count M (u16), 2 zero bytes, M actions of 4 bytes (delayLow, delayHigh,
// kind, code). Little-endian; L = 16 + 6N + 4 x (sum of M).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "kavrel/device/device_channel.h"
#include "kavrel/macros/macro_action.h"
#include "kavrel/macros/macro_store.h"

namespace kavrel::macros {

inline constexpr std::size_t kImageHeader = 16;
inline constexpr std::size_t kRecoilCapacity = 3072;
inline constexpr std::size_t kMacroUnitBytes = 128;

// The image of these macros, in order. Empty when there is none.
std::vector<std::uint8_t> buildImage(const std::vector<std::vector<MacroAction>>& macros);

struct BuiltImage {
    std::vector<std::uint8_t> bytes; // empty: no macros
    std::size_t skipped = 0;         // records missing or unreadable, left out of the counts
};

// The image of every macro of the store, read from its files: the counts hold the actions
// actually written, so a short or damaged file never promises bytes that are not there.
BuiltImage buildMacroImage(const MacroStore& store);

// The outcome of a download; result is the first failing command's code (1 when all went).
struct Download {
    enum class Outcome { Sent, NothingToSend, TooLarge, TransferFailed } outcome = Outcome::Sent;
    int result = 1;
    std::size_t length = 0;          // L of the image
    unsigned actionsToRemove = 0;    // TooLarge: (L - capacity) / 4 + 1
    bool ok() const { return outcome == Outcome::Sent || outcome == Outcome::NothingToSend; }
};

// Sends an image with command 0x15 (macros) or 0x17 (recoil patterns) between begin and end,
// under the channel's lock; the session is ended also after a failed chunk.
int sendImage(DeviceChannel& channel, std::uint8_t command, const std::vector<std::uint8_t>& image);

// Size check against capacityBytes (128 x information byte 6), then the transfer. No macros:
// nothing is sent and what the device holds stays.
Download downloadMacros(DeviceChannel& channel, const MacroStore& store, std::size_t capacityBytes);

} // namespace kavrel::macros
