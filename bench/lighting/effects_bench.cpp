// Frame computation of every lighting effect: time per frame for each mode of each device, and
// a summary (median and worst over the modes). Every effect must compute its frame without a
// heap allocation: the benchmark counts them and fails when one happens.
#include "kavrel/lighting/effects.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <time.h>
#include <vector>

namespace {
std::atomic<std::size_t> gAllocations{0};
}

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kavrel::lighting;

EffectSettings settingsFor(std::uint8_t mode, std::uint8_t colorful) {
    EffectSettings s;
    s.mode = mode;
    s.brightness = 4;
    s.direction = 1;
    s.colorful = colorful;
    s.red = 200;
    s.green = 100;
    s.blue = 50;
    return s;
}

// One frame of one effect, as the thread computes it (the keyboard frame built from the cells).
struct Effect {
    std::string name;
    std::function<void()> frame;
};

std::vector<Effect> effects() {
    static KeyboardState kb;
    static KeyCells cells;
    static KeyboardFrame frame;
    static std::array<std::uint8_t, CustomColorTable::kSlotSize> custom{};
    static MouseState mouse;
    static MouseCells mouseCells;
    static PadState pad;
    static PadOutput padOut;
    static std::uint8_t hue = 0;
    static SyncOutput syncOut;
    static std::uint8_t cursor = 0;
    std::vector<Effect> out;
    for (auto variant : {KeyboardVariant::Rgb, KeyboardVariant::SingleColour}) {
        const int modes = variant == KeyboardVariant::Rgb ? 17 : 11;
        for (int m = 0; m < modes; ++m)
            for (std::uint8_t colorful : {0, 1}) {
                const auto mode = static_cast<std::uint8_t>(m);
                out.push_back({std::string(variant == KeyboardVariant::Rgb ? "kb-rgb/" : "kb-mono/") + std::to_string(m) +
                                   (colorful ? "/colourful" : "/single"),
                               [=] {
                                   keyboardEffect({variant, settingsFor(mode, colorful),
                                                   std::span<const std::uint8_t, CustomColorTable::kSlotSize>(custom)},
                                                  kb, cells);
                                   buildKeyboardFrame(variant, cells, frame);
                               }});
            }
    }
    for (int m = 0; m < 8; ++m)
        out.push_back({"mouse/" + std::to_string(m), [m] {
                           mouseEffect(settingsFor(static_cast<std::uint8_t>(m), 1), {1, 2, 3}, mouse, mouseCells);
                       }});
    for (int m = 0; m < 9; ++m)
        out.push_back({"pad/" + std::to_string(m), [m] {
                           padEffect({settingsFor(static_cast<std::uint8_t>(m), 1), &hue, true, 0}, pad, padOut);
                       }});
    for (int m = 0; m < 4; ++m)
        out.push_back({"sync/" + std::to_string(m), [m] {
                           syncEffect(settingsFor(static_cast<std::uint8_t>(m), 1), cursor, syncOut);
                       }});
    return out;
}

void BM_Effect(benchmark::State& state, const Effect& e) {
    e.frame(); // first touch outside the measurement
    const std::size_t before = gAllocations.load();
    for (auto _ : state) e.frame();
    const std::size_t allocations = gAllocations.load() - before;
    state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    if (allocations) state.SkipWithError("heap allocation in a frame");
}

// CPU time of this thread: the machine may be shared, and waiting for a core is not the
// effect's cost.
double threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Median and worst CPU time per frame over every mode of every device, in nanoseconds.
void BM_Summary(benchmark::State& state) {
    const auto all = effects();
    std::vector<double> perMode;
    std::size_t allocations = 0;
    for (auto _ : state) {
        perMode.clear();
        for (const Effect& e : all) {
            constexpr int kFrames = 2000;
            const std::size_t before = gAllocations.load();
            const double t0 = threadCpuNs();
            for (int i = 0; i < kFrames; ++i) e.frame();
            const double t1 = threadCpuNs();
            allocations += gAllocations.load() - before;
            perMode.push_back((t1 - t0) / kFrames);
        }
    }
    std::sort(perMode.begin(), perMode.end());
    state.counters["median_ns"] = perMode[perMode.size() / 2];
    state.counters["worst_ns"] = perMode.back();
    state.counters["modes"] = static_cast<double>(perMode.size());
    state.counters["allocs"] = static_cast<double>(allocations);
    if (allocations) state.SkipWithError("heap allocation in a frame");
}

const bool registered = [] {
    static const auto all = effects();
    for (const Effect& e : all) benchmark::RegisterBenchmark(("BM_Effect/" + e.name).c_str(), BM_Effect, e);
    benchmark::RegisterBenchmark("BM_Summary", BM_Summary)->Iterations(3)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
