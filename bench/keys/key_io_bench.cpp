// The mouse's key-block write and its connection read of the key tables against the emulator's
// 1 ms USB model: the time as a ratio to the floor of the exchanges (one output and one input
// report of 1 ms each, plus the 10 ms the end command waits by protocol), and in milliseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "emulated_mouse.h"
#include "kavrel/keys/key_io.h"
#include "kavrel/keys/key_state.h"

using namespace kavrel;

namespace {

bench::EmulatedMouse& rig() {
    static bench::EmulatedMouse r;
    return r;
}

template <class Op>
void run(benchmark::State& state, std::size_t exchanges, Op op) {
    bench::EmulatedMouse& r = rig();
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
    bench::reportRatioToFloor(state, exchanges, ms);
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
