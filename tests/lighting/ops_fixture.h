// Lighting operations against kavrel-devsim: a private HOME for the file saves, device channels
// opened on the emulator's virtual devices, and the frames the emulator logged.
#pragma once

#include "../device/devsim.h"
#include "../profiles/temp_home.h"

#include "kavrel/device/device_channel.h"
#include "kavrel/device/hid_device.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_store.h"

#include <memory>
#include <string>
#include <vector>

namespace kavrel::test {

using Bytes = std::vector<std::uint8_t>;

inline std::uint16_t productOf(DeviceKind d) {
    switch (d) {
    case DeviceKind::Keyboard: return 0x6556;
    case DeviceKind::Mouse: return 0x7643;
    case DeviceKind::Pad: return 0x5004;
    }
    return 0;
}

inline std::string simName(DeviceKind d) {
    switch (d) {
    case DeviceKind::Keyboard: return "keyboard";
    case DeviceKind::Mouse: return "mouse";
    case DeviceKind::Pad: return "pad";
    }
    return {};
}

// Opens the device's vendor collection on the channel, as the presence watchers do.
inline bool openChannel(DeviceChannel& ch, DeviceKind d) {
    ch.SetIdentity(0x0C45, productOf(d), 0x92, 0xFF1C);
    HidDevice& dev = ch.Device();
    if (!dev.EnumerateInterfaces()) return false;
    bool found = false;
    while (auto p = dev.NextInterfacePath()) {
        if (!dev.Open(*p, true, true, true, false)) continue;
        if (dev.Attributes().productId == ch.ProductId() && dev.Capabilities().usagePage == ch.UsagePage() &&
            dev.Capabilities().usage == ch.Usage()) {
            ch.connected = true;
            found = true;
            break;
        }
        dev.Close();
    }
    dev.FreeInterfacePaths();
    return found;
}

// A frame's header as the device sees it: command, length, address.
struct Header {
    int command, length, address;
    friend bool operator==(const Header&, const Header&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const Header& h) {
    return o << "{cmd " << h.command << ", len " << h.length << ", addr " << h.address << "}";
}

class LightingOpsTest : public TempHome {
protected:
    // Starts the emulator with these devices (and options) and points the HID layer at it.
    void startSim(std::vector<std::string> args) {
        sim = std::make_unique<kavrel::testing::Devsim>(std::move(args));
        ASSERT_TRUE(sim->ready());
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
    }
    void TearDown() override {
        for (auto& ch : channels) ch.reset();
        sim.reset();
        hid::setRoots({});
        TempHome::TearDown();
    }
    DeviceChannel& channel(DeviceKind d) {
        auto& ch = channels[static_cast<std::size_t>(d)];
        if (!ch) {
            ch = std::make_unique<DeviceChannel>();
            EXPECT_TRUE(openChannel(*ch, d)) << simName(d);
        }
        return *ch;
    }
    std::vector<kavrel::testing::Frame> frames(DeviceKind d) { return sim->frames(simName(d)); }
    // Headers of the frames logged from index `from` on.
    std::vector<Header> headersFrom(DeviceKind d, std::size_t from) {
        std::vector<Header> h;
        const auto f = frames(d);
        for (std::size_t i = from; i < f.size(); ++i)
            h.push_back({f[i].out[3], f[i].out[4], f[i].out[5] | f[i].out[6] << 8});
        return h;
    }
    // Writes bytes into the device's record memory through the protocol (setup).
    void poke(DeviceKind d, std::uint16_t address, const Bytes& bytes) {
        for (std::size_t i = 0; i < bytes.size(); i += kPayloadSize) {
            const std::size_t n = std::min(kPayloadSize, bytes.size() - i);
            ASSERT_EQ(cmd::WriteMemory(channel(d), bytes.data() + i, n, static_cast<std::uint16_t>(address + i)), 1);
        }
    }
    // The body of a saved profile file of the stored selection ("0" without a catalogue).
    Bytes savedBody(DeviceKind d, profiles::ProfileKind k) {
        const auto path = profiles::profileFilePath(d, k, "0");
        if (!path || !fs::exists(*path)) return {};
        Bytes all = readAll(*path);
        return Bytes(all.begin() + static_cast<long>(profiles::kProfileHeaderSize), all.end());
    }

    std::unique_ptr<kavrel::testing::Devsim> sim;
    std::unique_ptr<DeviceChannel> channels[3];
};

// n bytes counting up from start.
inline Bytes pattern(std::size_t n, std::uint8_t start) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

} // namespace kavrel::test
