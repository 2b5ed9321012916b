// Time from a DPI slider change on the real main window to the settings record arriving at the
// emulated mouse (1 ms USB model): the mouse is connected by the program's own presence
// watcher, a key press steps "ms_DPI3_slider", and a second connection to the emulated device
// sees the answer to the 56-byte write. Changes are spaced irregularly so they meet the 100 ms
// write-back tick at every phase. Prints median, 90th percentile and maximum in milliseconds.
//   mouse_slider_latency [changes]
#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "device/devsim.h"
#include "sim/sim_process.h"
#include "kavrel/app/main_window.h"
#include "kavrel/app/window_workers.h"
#include "kavrel/hid/hid.h"
#include "kavrel/os/folders.h"
#include "kavrel/skin/testing.h"
#include "kavrel/ui/controls.h"

using namespace kavrel;
namespace fs = std::filesystem;
namespace st = kavrel::skin::testing;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const fs::path home = kavrel::testing::makeTempDir("slider-latency");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (home / "xdg").c_str(), 1);
    ::setenv("KAVREL_POINTER_BACKEND", "none", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    os::setProgramFolder(fs::path(KAVREL_BINARY_DIR) / "bin");
    st::ensureSkin(fs::path(KAVREL_SOURCE_DIR) / "skin");
    ui::registerCustomControls();

    kavrel::testing::Devsim sim({"--device", "mouse", "--usb-interval-ms", "1"});
    if (!sim.ready()) return std::fprintf(stderr, "kavrel-devsim did not start\n"), 1;
    hid::Roots roots;
    roots.virtualDir = sim.dir().string();
    roots.hidraw = false;
    hid::setRoots(roots);
    app::installWorkerBodies();

    // Every input report goes to every connection: this one sees the answers to the writes.
    std::atomic<long long> arrivedNs{0};
    std::atomic<bool> stop{false};
    simtest::Client listener(sim.dir().string() + "/mouse.sock");
    std::thread watch([&] {
        while (!stop) {
            auto m = listener.receive(50);
            if (m && m->size() > 8 && (*m)[0] == 'I' && (*m)[1] == 0x04 && (*m)[4] == 0x06 && (*m)[5] == 56)
                arrivedNs = Clock::now().time_since_epoch().count();
        }
    });

    auto window = std::make_unique<app::CMainWnd>();
    window->setTrayAvailable(true);
    window->Create();
    window->show();
    st::waitUntil([&] { return window->initDone(); });
    st::waitUntil([&] { return window->mouseChannel().IsConnected(); }, 8000);
    st::processEvents(1500); // the profile apply and the full read of timer 8
    window->show();
    window->restore();
    st::click(*window, QStringLiteral("ms_rich_Op_tab"));
    st::processEvents(200);

    std::mt19937 rng(7);
    std::vector<double> ms;
    for (int i = 0; i < changes; ++i) {
        st::processEvents(static_cast<int>(rng() % 170) + 30);
        const long long before = arrivedNs.load();
        const auto t0 = Clock::now();
        if (!st::stepSlider(*window, QStringLiteral("ms_DPI3_slider"), i % 2 ? -1 : 1)) {
            std::fprintf(stderr, "the slider did not take the key\n");
            break;
        }
        if (!st::waitUntil([&] { return arrivedNs.load() != before; }, 2000)) {
            std::fprintf(stderr, "change %d never arrived\n", i);
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(arrivedNs.load())) - t0).count());
    }
    stop = true;
    watch.join();
    window->StopWorkers();
    window.reset();
    hid::setRoots({});
    std::error_code ec;
    fs::remove_all(home, ec);
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    std::printf("slider change to record at the mouse, %zu changes: median %.1f ms, p90 %.1f ms, max %.1f ms, min %.1f ms\n",
                ms.size(), at(0.5), at(0.9), ms.back(), ms.front());
    return 0;
}
