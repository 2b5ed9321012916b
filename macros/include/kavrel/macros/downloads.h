// What runs before a key block is written: the mouse's recoil patterns, then the device's macros.
#pragma once

#include <functional>
#include <string_view>

#include "kavrel/device/device_channel.h"
#include "kavrel/device/device_kind.h"

namespace kavrel::macros {

class MacroStore;
class PatternStore;

// Shows a message box: a language key, and for format keys the number to fill in (else -1).
using DownloadMessageFn = std::function<void(std::string_view key, int number)>;

// The message shown when the device did not take a write (the key pages use the same one).
inline constexpr std::string_view kWriteFailedKey = "key_message_write_failed";

// patterns may be null (keyboard). Returns 1 when the key block may follow; otherwise the
// message has been shown: "message_text_16" with the number of actions to remove when the
// macros do not fit, kWriteFailedKey when the device did not take an image.
int writeBeforeKeyBlock(DeviceChannel& channel, DeviceKind device, const MacroStore& store,
                        const PatternStore* patterns, const DownloadMessageFn& message);

} // namespace kavrel::macros
