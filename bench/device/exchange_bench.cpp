// Time of the three bulk transfers over the emulator with a 1 ms USB interval, as a ratio to the
// physical floor (one output and one input report of 1 ms each per exchange), and the host CPU
// time this process spends per exchange.
//
// KAVREL_BENCH_TRANSPORT=uhid serves the mouse through /dev/uhid and reaches it through its
// hidraw node (inside the test VM: bench/device/vm_bench.sh) instead of the virtual sockets;
// KAVREL_BENCH_USB_INTERVAL_MS sets the emulator's USB interval (0: none, the transport alone).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "devsim.h"
#include "kavrel/device/protocol.h"

using namespace kavrel;

namespace {

// Defaults to 1 when the variable is unset or empty; a non-numeric value becomes 0 through
// strtoul, which removes the floor.
unsigned intervalMs() {
    const char* v = std::getenv("KAVREL_BENCH_USB_INTERVAL_MS");
    return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : 1;
}

bool overUhid() {
    const char* v = std::getenv("KAVREL_BENCH_TRANSPORT");
    return v && std::string(v) == "uhid";
}

// Over uhid the mouse is found through hidraw nodes; otherwise it is found through the emulator's
// virtual devices in its directory.
struct Rig {
    std::unique_ptr<kavrel::testing::Devsim> sim;
    DeviceChannel ch;
    bool ok = false;

    Rig() {
        std::vector<std::string> args{"--device", "mouse", "--usb-interval-ms", std::to_string(intervalMs())};
        if (overUhid()) args.push_back("--uhid");
        sim = std::make_unique<kavrel::testing::Devsim>(args);
        if (!sim->ready()) return;
        hid::Roots r;
        r.virtualDir = sim->dir().string();
        r.hidraw = overUhid();
        r.virtualDevices = !overUhid();
        hid::setRoots(r);
        ch.SetIdentity(0x0C45, 0x7643, 0x92, 0xFF1C);
        HidDevice& d = ch.Device();
        d.EnumerateInterfaces();
        while (auto p = d.NextInterfacePath()) {
            // Takes the first interface that opens and reports the vendor usage page 0xFF1C.
            if (d.Open(*p, true, true, true, false) && d.Capabilities().usagePage == 0xFF1C) {
                ch.connected = true;
                ok = true;
                break;
            }
        }
        d.FreeInterfacePaths();
    }
};

// One rig shared by every benchmark: the emulator starts on first use and lives until the process
// exits.
Rig& rig() {
    static Rig r;
    return r;
}

// User plus system time of the whole process, so it includes every thread of the transfer.
double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class Transfer>
void run(benchmark::State& state, std::size_t exchanges, Transfer transfer) {
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError(overUhid() ? "kavrel-devsim --uhid did not start (needs /dev/uhid)"
                                       : "kavrel-devsim did not start");
        return;
    }
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Any result other than 1 ends the benchmark with an error, with no counters.
        if (transfer(r.ch) != 1) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = processCpuSeconds() - cpu0;
    const double n = static_cast<double>(state.iterations());
    // Two reports per exchange, one interval each: with a 1 ms interval and 10 exchanges the floor
    // is 0.02 s. With interval 0 the floor is 0 and ratio_to_floor is left out.
    const double floorSeconds = 2 * intervalMs() / 1000.0 * static_cast<double>(exchanges);
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["floor_ms"] = floorSeconds * 1000.0;
    if (floorSeconds > 0) state.counters["ratio_to_floor"] = wall / n / floorSeconds;
    state.counters["host_cpu_us_per_exchange"] = cpu / n / static_cast<double>(exchanges) * 1e6;
}

void KeyTableRead512(benchmark::State& state) {
    std::vector<std::uint8_t> table(512);
    // The exchange count is the number of chunks that chunkPlan makes for the transfer size.
    run(state, chunkPlan(512, 0).size(), [&](DeviceChannel& ch) { return cmd::ReadKeyTable(ch, table.data()); });
}

void KeyBlockWrite126(benchmark::State& state) {
    std::vector<std::uint8_t> block(126, 0x10);
    run(state, chunkPlan(126, 0).size(),
        [&](DeviceChannel& ch) { return cmd::WriteKeyBlock(ch, block.data(), 1, block.size()); });
}

void LightingFrame378(benchmark::State& state) {
    std::vector<std::uint8_t> frame(378, 0x40);
    run(state, chunkPlan(378, 0).size(),
        [&](DeviceChannel& ch) { return cmd::WriteLightingFrame(ch, frame.data(), frame.size()); });
}

} // namespace

// Real time is measured because the transfer waits on the emulator's USB interval, not on this
// process's CPU.
BENCHMARK(KeyTableRead512)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(KeyBlockWrite126)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LightingFrame378)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
