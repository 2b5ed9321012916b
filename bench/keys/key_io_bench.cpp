// The mouse's key-block write and its connection read of the key tables against the emulator's
// 1 ms USB model: the time as a ratio to the floor of the exchanges (one output and one input
// report of 1 ms each, plus the 10 ms the end command waits by protocol), and in milliseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "devsim.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/keys/key_io.h"
#include "kavrel/keys/key_state.h"

using namespace kavrel;

namespace {

constexpr unsigned kIntervalMs = 1;
constexpr double kEndWaitMs = 10;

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

Rig& rig() {
    static Rig r;
    return r;
}

template <class Op>
void run(benchmark::State& state, std::size_t exchanges, Op op) {
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("kavrel-devsim did not start");
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!op(r.ch)) {
            state.SkipWithError("transfer failed");
            return;
        }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    const double floorMs = 2.0 * kIntervalMs * static_cast<double>(exchanges) + kEndWaitMs;
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["floor_ms"] = floorMs;
    state.counters["ms"] = ms;
    state.counters["ratio_to_floor"] = ms / floorMs;
}

// Begin, three chunks of 56, 56 and 14 bytes, end.
void MouseKeyWrite(benchmark::State& state) {
    run(state, 5, [](DeviceChannel& ch) { return keys::SendKeyBlock(ch, DeviceKind::Mouse, 0) == result::Done; });
}

// Begin, information, the factory table (10 chunks), key blocks 0-4 (10 chunks each), end.
void MouseConnectionRead(benchmark::State& state) {
    run(state, 63, [](DeviceChannel& ch) { return keys::ReadKeyTables(ch, DeviceKind::Mouse); });
}

} // namespace

BENCHMARK(MouseKeyWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(MouseConnectionRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
