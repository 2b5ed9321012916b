// The full mouse read (timer 8 / message 2305) against the emulator's 1 ms USB model: its time
// as a ratio to the floor of its exchanges (one output and one input report of 1 ms each, plus
// the 10 ms the end command waits by protocol), and in milliseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "devsim.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/mouse/performance.h"

using namespace kavrel;

namespace {

constexpr unsigned kIntervalMs = 1;

struct Rig {
    std::unique_ptr<kavrel::testing::Devsim> sim;
    DeviceChannel ch;
    bool ok = false;
    Rig() {
        sim = std::make_unique<kavrel::testing::Devsim>(
            std::vector<std::string>{"--device", "mouse", "--usb-interval-ms", std::to_string(kIntervalMs)});
        if (!sim->ready()) return;
        hid::Roots r;
        r.virtualDir = sim->dir().string();
        r.hidraw = false;
        hid::setRoots(r);
        ch.SetIdentity(0x0C45, 0x7643, 0x92, 0xFF1C);
        HidDevice& d = ch.Device();
        d.EnumerateInterfaces();
        while (auto p = d.NextInterfacePath())
            if (d.Open(*p, true, true, true, false) && d.Capabilities().usagePage == 0xFF1C) {
                ch.connected = true;
                ok = true;
                break;
            }
        d.FreeInterfacePaths();
    }
};

void MouseFullRead(benchmark::State& state) {
    static Rig rig;
    if (!rig.ok) {
        state.SkipWithError("kavrel-devsim did not start");
        return;
    }
    // begin, information, factory table, five key blocks, end, five records.
    const std::size_t table = chunkPlan(kMaxBlockSize, 0).size();
    const std::size_t exchanges = 1 + 1 + table + 5 * table + 1 + 5;
    const double floorMs = 2.0 * kIntervalMs * static_cast<double>(exchanges) + 10.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!mouse::ReadAllMouse(rig.ch)) {
            state.SkipWithError("full read failed");
            return;
        }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["floor_ms"] = floorMs;
    state.counters["read_ms"] = ms;
    state.counters["ratio_to_floor"] = ms / floorMs;
}

} // namespace

BENCHMARK(MouseFullRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
