// Settings bytes the lighting threads read. The live records belong to the UI thread; the UI
// thread publishes a copy here (each byte a relaxed atomic), and a thread takes a snapshot per
// frame. A frame may therefore mix bytes from before and after an edit, never a torn byte.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kavrel/device/device_kind.h"

namespace kavrel::lighting {

template <std::size_t N>
class SharedBytes {
public:
    static constexpr std::size_t kSize = N;
    void publish(const std::uint8_t* source, std::size_t count = N) {
        for (std::size_t i = 0; i < count && i < N; ++i)
            bytes_[i].store(source[i], std::memory_order_relaxed);
    }
    void store(std::size_t i, std::uint8_t v) { bytes_[i].store(v, std::memory_order_relaxed); }
    std::uint8_t load(std::size_t i) const { return bytes_[i].load(std::memory_order_relaxed); }
    void snapshot(std::uint8_t* target, std::size_t count = N) const {
        for (std::size_t i = 0; i < count && i < N; ++i)
            target[i] = bytes_[i].load(std::memory_order_relaxed);
    }
    std::array<std::uint8_t, N> snapshot() const {
        std::array<std::uint8_t, N> a{};
        snapshot(a.data());
        return a;
    }

private:
    std::array<std::atomic<std::uint8_t>, N> bytes_{};
};

// The settings record of each device: 21 bytes for the keyboard and the mouse pad, the 54-byte
// settings record of the mouse (its lighting, DPI level and indicator colours).
inline constexpr std::size_t kSharedSettingsSize = 56;
SharedBytes<kSharedSettingsSize>& sharedSettings(DeviceKind device);

// SyncLighting: mode, brightness, speed, direction, colorful, red, green, blue. Process-wide, in
// no file; written only by synchronisation.
inline constexpr std::size_t kSyncLightingSize = 8;
SharedBytes<kSyncLightingSize>& syncLighting();

// The keyboard's custom header (4 bytes) followed by its custom colour table (1890 bytes).
inline constexpr std::size_t kSharedCustomSize = 4 + 1890;
SharedBytes<kSharedCustomSize>& sharedCustom();

// Copies the live keyboard or mouse-pad settings (and for the keyboard its custom colours) to
// the shared copy. UI thread.
void publishLighting(DeviceKind device);

} // namespace kavrel::lighting
