/*
 * Keeps one shared byte block per device slot, plus a sync-lighting block and a custom block, and
 * publishes a device's live lighting settings into its own slot.
 */
#include "kavrel/lighting/shared.h"

#include "kavrel/lighting/live.h"

namespace kavrel::lighting {
namespace {

SharedBytes<kSharedSettingsSize> g_shared[3];
SharedBytes<kSyncLightingSize> g_sync;
SharedBytes<kSharedCustomSize> g_custom;

} // namespace

SharedBytes<kSharedSettingsSize>& sharedSettings(DeviceKind device) {
    return g_shared[static_cast<std::size_t>(device) % 3];
}

SharedBytes<kSyncLightingSize>& syncLighting() { return g_sync; }
SharedBytes<kSharedCustomSize>& sharedCustom() { return g_custom; }

void publishLighting(DeviceKind device) {
    if (device == DeviceKind::Mouse) return; // the mouse's record lives in the mouse library
    const auto& live = liveLightingSettings(device).bytes;
    sharedSettings(device).publish(live.data(), live.size());
    if (device == DeviceKind::Keyboard) {
        // The keyboard's custom block holds the header first, then its colour table starting at
        // offset CustomHeader::kSize, stored one byte at a time.
        g_custom.publish(customHeader().bytes.data(), CustomHeader::kSize);
        const auto& table = customColorTable().bytes;
        for (std::size_t i = 0; i < table.size(); ++i)
            g_custom.store(CustomHeader::kSize + i, table[i]);
    }
}

} // namespace kavrel::lighting
