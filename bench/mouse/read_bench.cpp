// The full mouse read (timer 8 / message 2305) against the emulator's 1 ms USB model: its time
// as a ratio to the floor of its exchanges (one output and one input report of 1 ms each, plus
// the 10 ms the end command waits by protocol), and in milliseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "emulated_mouse.h"
#include "kavrel/mouse/performance.h"

using namespace kavrel;

namespace {

void MouseFullRead(benchmark::State& state) {
    static bench::EmulatedMouse rig;
    if (!rig.ok) {
        state.SkipWithError("kavrel-devsim did not start");
        return;
    }
    // begin, information, factory table, five key blocks, end, five records.
    const std::size_t table = chunkPlan(kMaxBlockSize, 0).size();
    const std::size_t exchanges = 1 + 1 + table + 5 * table + 1 + 5;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!mouse::ReadAllMouse(rig.ch)) {
            state.SkipWithError("full read failed");
            return;
        }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    bench::reportRatioToFloor(state, exchanges, ms, "read_ms");
}

} // namespace

BENCHMARK(MouseFullRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
