/*
 * Pushes stored macros, and on a mouse any stored patterns first, to a device before its key block
 * is written. Each failure is reported through the optional message callback and turned into a
 * result code. The macro image must fit the capacity worked out from the device's macro units.
 */
#include "kavrel/macros/downloads.h"

#include "kavrel/device/protocol.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/macros/macro_image.h"
#include "kavrel/macros/recoil.h"
#include "kavrel/os/diag.h"

namespace kavrel::macros {

int writeBeforeKeyBlock(DeviceChannel& channel, DeviceKind device, const MacroStore& store,
                        const PatternStore* patterns, const DownloadMessageFn& message) {
    auto say = [&](std::string_view key, int number) {
        if (message) message(key, number);
    };
    // Patterns go first and only on a mouse; a pattern outcome other than a failed transfer lets
    // the macro download go ahead.
    if (device == DeviceKind::Mouse && patterns) {
        Download p = patterns->download(channel);
        if (p.outcome == Download::Outcome::TransferFailed) {
            say(kWriteFailedKey, -1);
            return p.result;
        }
    }
    const std::size_t capacity = kMacroUnitBytes * keys::deviceInfo(device).macroUnits();
    Download m = downloadMacros(channel, store, capacity);
    switch (m.outcome) {
    case Download::Outcome::Sent:
    case Download::Outcome::NothingToSend: return result::Done;
    case Download::Outcome::TooLarge:
        os::debugf("macros: image of %zu bytes, device holds %zu", m.length, capacity);
        say("message_text_16", int(m.actionsToRemove));
        return result::BadLength;
    case Download::Outcome::TransferFailed:
        say(kWriteFailedKey, -1);
        // A failed transfer that still carries Done is reported as NoAnswer, so the caller never
        // sees success for a write the device did not take.
        return m.result == result::Done ? result::NoAnswer : m.result;
    }
    return result::Done;
}

} // namespace kavrel::macros
