// Macro downloads: the largest image the emulated mouse holds (50 macros in 255 x 128 bytes)
// built from the macro files and sent over the emulator's 1 ms USB model, as a ratio to the floor
// of its exchanges (one output and one input report of 1 ms each, plus the 10 ms the end command
// waits); and the build of the image alone for 50 macros of 100 actions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "emulated_mouse.h"
#include "kavrel/macros/macro_image.h"
#include "kavrel/macros/macro_store.h"

using namespace kavrel;
using namespace kavrel::macros;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCapacity = 255 * kMacroUnitBytes;

// A store of `macros` macros of `actions` actions each in a fresh folder.
std::unique_ptr<MacroStore> makeStore(const fs::path& dir, std::size_t macros, std::size_t actions) {
    fs::create_directories(dir);
    auto store = std::make_unique<MacroStore>(dir, DeviceKind::Mouse);
    std::vector<MacroAction> list;
    for (std::size_t i = 0; i < actions; ++i) {
        MacroAction a;
        a.kind = (i % 2) ? 0x0A : 0x8A;
        a.code = std::uint8_t(4 + i / 2 % 26);
        a.isDown = (i % 2) ? 0 : 1;
        a.setDelay(unsigned(10 + i));
        a.text = "keyboard_key_A";
        list.push_back(a);
    }
    for (std::size_t m = 0; m < macros; ++m) {
        store->add();
        store->save(m, list);
    }
    return store;
}

struct Rig {
    fs::path dir = kavrel::testing::makeTempDir("macro-bench");
    bench::EmulatedMouse mouse{{"--macro-units", "mouse:255"}};
    std::unique_ptr<MacroStore> store;
    bool ok = mouse.ok;
    Rig() {
        // 50 x 161 actions: L = 16 + 6 x 50 + 4 x 8050 = 32516 of the 32640 bytes.
        store = makeStore(dir / "largest", 50, 161);
    }
    ~Rig() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void LargestImageDownload(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("kavrel-devsim did not start");
        return;
    }
    std::size_t length = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Download d = downloadMacros(r.mouse.ch, *r.store, kCapacity);
        if (d.outcome != Download::Outcome::Sent) {
            state.SkipWithError("download failed");
            return;
        }
        length = d.length;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    const std::size_t exchanges = 2 + (length + kPayloadSize - 1) / kPayloadSize;
    state.counters["bytes"] = double(length);
    bench::reportRatioToFloor(state, exchanges, ms);
}

void ImageBuild50x100(benchmark::State& state) {
    const fs::path dir = kavrel::testing::makeTempDir("macro-build");
    auto store = makeStore(dir, 50, 100);
    std::size_t bytes = 0;
    for (auto _ : state) {
        BuiltImage image = buildMacroImage(*store);
        bytes = image.bytes.size();
        benchmark::DoNotOptimize(image.bytes.data());
    }
    state.counters["bytes"] = double(bytes);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

BENCHMARK(LargestImageDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(ImageBuild50x100)->Unit(benchmark::kMillisecond)->UseRealTime();
