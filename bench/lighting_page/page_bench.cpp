// The keyboard lighting page on its own window of the page's size: building it and painting the
// first frame, and the 100 ms preview repaint after the keyboard thread has changed the light of
// all 126 key buttons (invalidate the page, then the paint the event loop runs). The same repaint
// in the main window's layout, as its preview tick runs it, is the figure that counts (ui_cpu_ms:
// UI-thread CPU time of one repaint).
#include "kavrel/skin/builder.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/skin.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QString>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using namespace kavrel;

QApplication& app() {
    static int argc = 1;
    static char name[] = "lighting_page_bench";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = [] {
        skin::prepareApplication();
        auto* created = new QApplication(argc, argv);
        skin::initialize(std::filesystem::path(KAVREL_SOURCE_DIR) / "skin");
        ui::registerCustomControls();
        skin::switchLanguage("en", "lan_en.xml");
        return created;
    }();
    return *a;
}

// The page file with the size of its place in the main window.
QString pageLayout() {
    static QString path = [] {
        QFile in(QString::fromLatin1(KAVREL_SOURCE_DIR) + "/skin/keyboard_deng.xml");
        in.open(QIODevice::ReadOnly);
        QString xml = QString::fromUtf8(in.readAll());
        xml.replace("<Window>", "<Window size='744,390'>");
        const QString p = QDir::temp().filePath("kavrel_lighting_page_bench.xml");
        QFile out(p);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(xml.toUtf8());
        return p;
    }();
    return path;
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_KeyboardLightingPageBuildAndFirstPaint(benchmark::State& state) {
    app();
    const QString layout = pageLayout();
    for (auto _ : state) {
        skin::Window w;
        if (!w.create(layout)) state.SkipWithError("layout failed");
        QPixmap frame = w.widget()->grab();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_KeyboardLightingPageBuildAndFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::vector<ui::CDeviceKeyButtonUI*> drawnKeys(skin::Window& w) {
    std::vector<ui::CDeviceKeyButtonUI*> keys;
    for (int k = 0; k < 126; ++k)
        if (auto* b = w.find<ui::CDeviceKeyButtonUI>(QStringLiteral("kb_dkey_%1").arg(k))) keys.push_back(b);
    return keys;
}

// What the keyboard thread does between two repaints (a new colour for every key), then the
// repaint of `shown`: its invalidation and the paint the event loop runs, in UI-thread CPU.
void timeRepaints(benchmark::State& state, const std::vector<ui::CDeviceKeyButtonUI*>& keys, skin::Control& shown) {
    std::uint32_t step = 0;
    double cpu = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i]->SetLightState((step * 7 + static_cast<std::uint32_t>(i) * 3) & 0xFFFFFF, 200, 1);
        ++step;
        const double c0 = cpuMs();
        shown.invalidate();
        QCoreApplication::processEvents();
        cpu += cpuMs() - c0;
    }
    state.counters["keys"] = static_cast<double>(keys.size());
    state.counters["ui_cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

// The page in its own shown window, settled; false (the benchmark skipped) when it cannot be built.
bool showPage(benchmark::State& state, skin::Window& w) {
    app();
    if (!w.create(pageLayout())) {
        state.SkipWithError("layout failed");
        return false;
    }
    w.show();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    return true;
}

void BM_PreviewRepaint126Keys(benchmark::State& state) {
    skin::Window w;
    if (!showPage(state, w)) return;
    const std::vector<ui::CDeviceKeyButtonUI*> keys = drawnKeys(w);
    // 0: the whole page, as the window's repaint of an animating page; 1: the drawing alone.
    skin::Control* page = w.find(state.range(0) == 0 ? "kb_deng_page" : "kb_deng_drawing");
    timeRepaints(state, keys, *page);
}
BENCHMARK(BM_PreviewRepaint126Keys)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same frame with the lights off: what the page costs without the key tinting.
void BM_PageRepaintUnlit(benchmark::State& state) {
    skin::Window w;
    if (!showPage(state, w)) return;
    skin::Control* page = w.find("kb_deng_page");
    for (auto _ : state) {
        page->invalidate();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PageRepaintUnlit)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The main window's layout with its pages built as the program builds them (sub-layouts from the
// registry), the keyboard's lighting page shown: what lies under the keyboard drawing (the
// window's background image, the panel) is painted with it on every tick.
class MainLayoutWindow : public skin::Window {
public:
    skin::Control* createControl(const QString& className) override { return ui::createMainWindowControl(className); }
};

// The repaint as the main window's 100 ms tick runs it: invalidate the keyboard drawing of the
// shown lighting page, then the paint the event loop runs. 0: the lit keys; 1: the keys hidden,
// what the window under the drawing costs alone.
void BM_PreviewRepaintInMainWindow(benchmark::State& state) {
    app();
    MainLayoutWindow w;
    if (!w.create(QStringLiteral("main.xml"))) {
        state.SkipWithError("layout failed");
        return;
    }
    if (auto* tabs = w.find<skin::TabLayout>("tab_switch")) tabs->selectItem(0);
    if (auto* tabs = w.find<skin::TabLayout>("kb_tab_switch")) tabs->selectItem(0);
    w.show();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    const std::vector<ui::CDeviceKeyButtonUI*> keys = drawnKeys(w);
    skin::Control* drawing = w.find("kb_deng_drawing");
    if (!drawing || !drawing->isVisibleOnScreen()) {
        state.SkipWithError("drawing not shown");
        return;
    }
    if (state.range(0) == 1) {
        for (auto* k : keys) k->setVisible(false);
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    timeRepaints(state, keys, *drawing);
}
BENCHMARK(BM_PreviewRepaintInMainWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
