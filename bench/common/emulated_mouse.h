// An emulated mouse (kavrel-devsim as its own process) behind an open vendor channel, for the
// benchmarks that time transfers over the emulator's USB model; and the figures of a transfer
// as a ratio to its floor: one output and one input report per exchange, each one USB interval.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "devsim.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"

namespace kavrel::bench {

constexpr unsigned kIntervalMs = 1;
constexpr double kEndWaitMs = 10; // what the end command waits by protocol

struct EmulatedMouse {
    std::unique_ptr<kavrel::testing::Devsim> sim;
    DeviceChannel ch;
    bool ok = false;

    // extra: further emulator options, e.g. {"--macro-units", "mouse:255"}.
    explicit EmulatedMouse(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--device", "mouse", "--usb-interval-ms", std::to_string(kIntervalMs)};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<kavrel::testing::Devsim>(std::move(args));
        if (!sim->ready()) return;
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
        ch.SetIdentity(0x0C45, 0x7643, 0x92, 0xFF1C);
        HidDevice& d = ch.Device();
        d.EnumerateInterfaces();
        while (auto p = d.NextInterfacePath())
            if (d.Open(*p, true, true, true, false) && d.Capabilities().usagePage == 0xFF1C) {
                ch.connected = ok = true;
                break;
            }
        d.FreeInterfacePaths();
    }
};

// Counters of a transfer of `exchanges` exchanges that took `ms` on average.
inline void reportRatioToFloor(benchmark::State& state, std::size_t exchanges, double ms, const char* msName = "ms") {
    const double floorMs = 2.0 * kIntervalMs * static_cast<double>(exchanges) + kEndWaitMs;
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["floor_ms"] = floorMs;
    state.counters[msName] = ms;
    state.counters["ratio_to_floor"] = ms / floorMs;
}

} // namespace kavrel::bench
