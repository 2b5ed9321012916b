// The DPI page on the real main window: real widgets offscreen, the workers running against the
// emulator process, the KDE pointer backend writing into the test's private configuration.
#include "../app/app_fixture.h"

#include "../device/devsim.h"
#include "../sim/sim_process.h"

#include "kavrel/app/window_workers.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/mouse/live.h"
#include "kavrel/mouse/page.h"
#include "kavrel/mouse/performance.h"
#include "kavrel/pointer/pointer.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/ui/hub.h"
#include "kavrel/ui/pallet_dialog.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kavrel::app::test {
namespace {

using kavrel::testing::Devsim;
using Bytes = std::vector<std::uint8_t>;

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class MousePageTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        mouse::resetMouseState();
        keys::resetKeyState();
        mouse::setModeRefresh(false);
    }
    void TearDown() override {
        if (window) window->StopWorkers();
        AppTest::TearDown();
        hid::setRoots({});
        sim.reset();
    }

    // The emulator with the given devices, found by the program's HID layer instead of hidraw.
    void emulate(std::vector<std::string> args) {
        sim = std::make_unique<Devsim>(args);
        ASSERT_TRUE(sim->ready());
        hid::setRoots(hid::virtualOnly(sim->dir().string()));
        installWorkerBodies();
    }

    ui::Hub& hub() { return *window->hub(); }
    template <class T> T* ctl(const QString& name) { return window->find<T>(name); }
    QString text(const QString& name) { return window->find(name)->text(); }

    // Shows the window on the mouse's performance tab, so its widgets exist.
    void showDpiPage() {
        showNow();
        ASSERT_TRUE(st::click(*window, QStringLiteral("ms_tab")) || ctl<skin::Option>(QStringLiteral("ms_tab"))->isSelected());
        ASSERT_TRUE(st::click(*window, QStringLiteral("ms_rich_Op_tab")));
        st::processEvents(30);
    }

    std::vector<kavrel::testing::Frame> frames(const char* device = "mouse") { return sim->frames(device); }
    // Index of the first frame at or after `from` with the command (and length when given).
    static std::optional<std::size_t> findFrame(const std::vector<kavrel::testing::Frame>& f, std::size_t from,
                                                std::uint8_t command, int length = -1) {
        for (std::size_t i = from; i < f.size(); ++i)
            if (f[i].out.size() >= 8 && f[i].out[3] == command && (length < 0 || f[i].out[4] == length)) return i;
        return std::nullopt;
    }

    fs::path profileFile(profiles::ProfileKind k) {
        return *profiles::profileFilePath(DeviceKind::Mouse, k, "profile1");
    }
    // The MouseRecord of a saved mouse file (".config" after the key block, ".led" at once).
    Bytes savedRecord(profiles::ProfileKind k) {
        const Bytes file = readBytes(profileFile(k));
        const std::size_t at = 16 + (k == profiles::ProfileKind::Device ? 512 : 0);
        if (file.size() < at + 64) return {};
        return Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 64));
    }

    // Waits until the connected mouse got its profile and the full read after it finished.
    void waitForConnectedMouse() {
        ASSERT_TRUE(st::waitUntil([this] { return window->mouseChannel().IsConnected(); }, 8000));
        ASSERT_TRUE(st::waitUntil(
            [this] {
                auto f = frames();
                auto begin = findFrame(f, 0, 0x01);
                return begin && findFrame(f, *begin, 0x05, 56) && !window->HasTimer(8);
            },
            8000));
        st::processEvents(250);
    }

    fs::path configDir() const { return root_ / "config"; }

    std::unique_ptr<Devsim> sim;
};

// Every row's slider, value label, colour and highlight come from the record; codes outside
// 1-320 put the thumb at the nearest end and the label shows the stored value.
TEST_F(MousePageTest, RowsFollowTheRecordWhateverItsCodes) {
    start();
    showDpiPage();
    mouse::MouseSettings s;
    const std::uint16_t codes[7] = {1, 50, 160, 320, 0, 321, 0xFFFF};
    for (int level = 1; level <= 7; ++level) {
        s.setDpi(level, codes[level - 1]);
        s.setDpiColor(level, {static_cast<std::uint8_t>(level * 30), static_cast<std::uint8_t>(level), 0x80});
    }
    s.setDpiLevel(3);
    mouse::liveMouseSettings() = s;
    // A 0x3325 sensor labels rows 1-6 only.
    keys::deviceInfo(DeviceKind::Mouse).bytes[9] = 0x25;
    keys::deviceInfo(DeviceKind::Mouse).bytes[10] = 0x33;
    mouse::RefreshPage(hub());

    const int positions[7] = {1, 50, 160, 320, 1, 320, 320};
    const char* labels[7] = {"50", "2500", "8000", "16000", "0", "16050", "3276750"};
    for (int level = 1; level <= 7; ++level) {
        SCOPED_TRACE(level);
        auto* slider = ctl<skin::Slider>(QStringLiteral("ms_DPI%1_slider").arg(level));
        ASSERT_TRUE(slider);
        EXPECT_EQ(slider->minValue(), 1);
        EXPECT_EQ(slider->maxValue(), 320);
        EXPECT_EQ(slider->value(), positions[level - 1]);
        EXPECT_EQ(text(QStringLiteral("ms_DPI%1_label_value").arg(level)), QString::fromLatin1(labels[level - 1]));
        const skin::Argb colour = level == 4 ? 0xFFFF0000 : 0xFFFFFFFF;
        EXPECT_EQ(window->find(QStringLiteral("ms_DPI%1_label_rank").arg(level))->textColor(), colour);
        EXPECT_EQ(window->find(QStringLiteral("ms_DPI%1_label_value").arg(level))->textColor(), colour);
        EXPECT_EQ(window->find(QStringLiteral("ms_DPIcolor_btn_%1").arg(level))->bkColor(),
                  0xFF000000u | (level * 30u) << 16 | unsigned(level) << 8 | 0x80u);
        EXPECT_EQ(text(QStringLiteral("ms_DPI%1_min").arg(level)), level <= 6 ? "200" : "50");
        EXPECT_EQ(text(QStringLiteral("ms_DPI%1_max").arg(level)), level <= 6 ? "5000" : "16000");
    }
    // The page paints with these values (the widest label included).
    st::processEvents(30);
    EXPECT_FALSE(window->widget()->grab().isNull());
    auto* widest = window->find(QStringLiteral("ms_DPI7_label_value"));
    EXPECT_GE(widest->rect().width(), QFontMetrics(widest->widget()->font()).horizontalAdvance(QStringLiteral("3276750")));

    // A level above 6 marks level 1 and whitens levels 2-4 only.
    mouse::liveMouseSettings().setDpiLevel(9);
    mouse::liveMouseSettings().setDpiLevel(9);
    window->find(QStringLiteral("ms_DPI6_label_rank"))->setTextColor(0xFF123456);
    mouse::RefreshPage(hub());
    EXPECT_EQ(window->find(QStringLiteral("ms_DPI1_label_rank"))->textColor(), 0xFFFF0000u);
    for (int level : {2, 3, 4}) EXPECT_EQ(window->find(QStringLiteral("ms_DPI%1_label_rank").arg(level))->textColor(), 0xFFFFFFFFu);
    EXPECT_EQ(window->find(QStringLiteral("ms_DPI6_label_rank"))->textColor(), 0xFF123456u);
}

// A colour button opens the indicator palette with its colour; OK takes the chosen colour into
// the record and the device file only, Escape keeps everything.
TEST_F(MousePageTest, ColourButtonsPickTheIndicatorColour) {
    start();
    showDpiPage();
    mouse::liveMouseSettings().setDpiColor(2, {0x10, 0x20, 0x30});
    mouse::RefreshPage(hub());
    const Bytes lightingBefore = readBytes(profileFile(profiles::ProfileKind::Lighting));
    // Clicks on the palette window at its layout positions: preset swatch 4, then OK.
    const auto clickAt = [](QPoint at) {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return false;
        QWidget* target = dialog->childAt(at);
        if (!target) target = dialog;
        const QPoint local = target->mapFrom(dialog, at);
        QTest::mouseClick(target, Qt::LeftButton, {}, local);
        return true;
    };
    bool clicked = false;
    QTimer::singleShot(300, [&] { clicked = clickAt(QPoint(177, 315)) && clickAt(QPoint(290, 400)); });
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_DPIcolor_btn_2")));
    ASSERT_TRUE(clicked);
    const skin::Argb preset = ui::kPresetColors[4];
    EXPECT_EQ(window->find(QStringLiteral("ms_DPIcolor_btn_2"))->bkColor(), preset);
    const mouse::RgbColor chosen{static_cast<std::uint8_t>(preset >> 16), static_cast<std::uint8_t>(preset >> 8),
                                 static_cast<std::uint8_t>(preset)};
    EXPECT_EQ(mouse::liveMouseSettings().dpiColor(2), chosen);
    EXPECT_EQ(window->pendingWrite(DeviceKind::Mouse).load() != 0 || window->HasTimer(2), true);
    const Bytes device = savedRecord(profiles::ProfileKind::Device);
    ASSERT_EQ(device.size(), 64u);
    EXPECT_EQ(Bytes(device.begin() + 33, device.begin() + 36), (Bytes{chosen.red, chosen.green, chosen.blue}));
    EXPECT_EQ(readBytes(profileFile(profiles::ProfileKind::Lighting)), lightingBefore);

    // Escape closes the palette and changes nothing.
    QTimer::singleShot(300, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) QTest::keyClick(dialog, Qt::Key_Escape);
    });
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_DPIcolor_btn_2")));
    EXPECT_EQ(mouse::liveMouseSettings().dpiColor(2), chosen);
    EXPECT_EQ(window->find(QStringLiteral("ms_DPIcolor_btn_2"))->bkColor(), preset);
}

// The mouse is found by the presence watcher: its stored device profile goes out as 54 bytes
// at once and as the 56-byte write-back after them; the full read follows.
TEST_F(MousePageTest, AConnectedMouseGetsItsDeviceProfile) {
    emulate({"--device", "mouse"});
    start();
    waitForConnectedMouse();
    const auto f = frames();
    const auto first = findFrame(f, 0, 0x06);
    ASSERT_TRUE(first);
    const Bytes record = savedRecord(profiles::ProfileKind::Device);
    ASSERT_EQ(record.size(), 64u);
    Bytes settings(record.begin(), record.begin() + 54);
    EXPECT_EQ(f[*first].out, simtest::frame(0x06, 54, 0, settings));
    const auto writeBack = findFrame(f, *first + 1, 0x06, 56);
    ASSERT_TRUE(writeBack);
    EXPECT_EQ(f[*writeBack].out, simtest::frame(0x06, 56, 0, settings));
    // Then the full read: the key session and the five records; its save keeps the device file.
    const auto reload = findFrame(f, *writeBack, 0x01);
    ASSERT_TRUE(reload);
    for (int p = 0; p < 5; ++p) EXPECT_TRUE(findFrame(f, *reload, 0x05, 56)) << p;
    Bytes device0 = sim->memory("mouse", "records");
    device0.resize(56);
    device0[0] = 0;
    device0.resize(54);
    EXPECT_EQ(Bytes(mouse::mouseRecord(0).bytes.begin(), mouse::mouseRecord(0).bytes.begin() + 54), device0);
    const Bytes saved = savedRecord(profiles::ProfileKind::Device);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 54), device0);
}

// A slider change reaches the mouse in the next write-back block, and the files keep it;
// several changes before a tick make one block.
TEST_F(MousePageTest, SliderChangesReachTheMouseInOneBlock) {
    emulate({"--device", "mouse"});
    start();
    waitForConnectedMouse();
    showDpiPage();
    const std::size_t before = frames().size();
    const int start3 = ctl<skin::Slider>(QStringLiteral("ms_DPI3_slider"))->value();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(st::stepSlider(*window, QStringLiteral("ms_DPI3_slider"), 1));
    const int code = start3 + 5;
    EXPECT_EQ(mouse::liveMouseSettings().dpi(3), code);
    EXPECT_EQ(text(QStringLiteral("ms_DPI3_label_value")), QString::number(50 * code));
    ASSERT_TRUE(st::waitUntil([&] { return findFrame(frames(), before, 0x06).has_value(); }));
    st::processEvents(300);
    const auto f = frames();
    std::vector<Bytes> writes;
    for (std::size_t i = before; i < f.size(); ++i)
        if (f[i].out[3] == 0x06) writes.push_back(f[i].out);
    ASSERT_EQ(writes.size(), 1u);
    Bytes expected(mouse::liveMouseSettings().bytes.begin(), mouse::liveMouseSettings().bytes.end());
    EXPECT_EQ(writes[0], simtest::frame(0x06, 56, 0, expected));
    EXPECT_EQ(expected[19] | expected[20] << 8, code);
    // Both selected files keep the new code.
    for (auto k : {profiles::ProfileKind::Device, profiles::ProfileKind::Lighting}) {
        const Bytes r = savedRecord(k);
        ASSERT_EQ(r.size(), 64u);
        EXPECT_EQ(r[19] | r[20] << 8, code);
    }
}

TEST_F(MousePageTest, WheelLinesAndPointerSpeedGoToTheDesktop) {
    ::setenv("KAVREL_POINTER_BACKEND", "kde", 1);
    start();
    showDpiPage();
    ASSERT_TRUE(mouse::pointerService());
    mouse::pointerSpeed() = 10;
    // Typed wheel lines are kept within 1-100: 300 is 100, not 44.
    ASSERT_TRUE(st::typeText(*window, QStringLiteral("ms_gunlun_speed_edit"), QStringLiteral("300")));
    ASSERT_TRUE(st::unfocus(*window, QStringLiteral("ms_gunlun_speed_edit")));
    EXPECT_EQ(mouse::wheelLines(), 100);
    EXPECT_EQ(text(QStringLiteral("ms_gunlun_speed_edit")), "100");
    mouse::pointerService()->waitIdle();
    EXPECT_NE(readText(configDir() / "kdeglobals").find("WheelScrollLines=100"), std::string::npos);
    EXPECT_EQ(savedRecord(profiles::ProfileKind::Device)[54], 100);
    // The buttons stop at 100 and step down from there.
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_gunlun_speed_up_btn")));
    EXPECT_EQ(mouse::wheelLines(), 100);
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_gunlun_speed_down_btn")));
    EXPECT_EQ(mouse::wheelLines(), 99);
    EXPECT_EQ(text(QStringLiteral("ms_gunlun_speed_edit")), "99");
    mouse::pointerService()->waitIdle();
    EXPECT_NE(readText(configDir() / "kdeglobals").find("WheelScrollLines=99"), std::string::npos);
    EXPECT_EQ(savedRecord(profiles::ProfileKind::Lighting)[55], 99);

    // The pointer-speed slider: speed 2 x position + 2, applied and kept in the lighting file.
    auto* slider = ctl<skin::Slider>(QStringLiteral("ms_point_speed_slider"));
    slider->setValue(6);
    ASSERT_TRUE(st::stepSlider(*window, QStringLiteral("ms_point_speed_slider"), 1));
    EXPECT_EQ(mouse::pointerSpeed(), 16);
    mouse::pointerService()->waitIdle();
    EXPECT_NE(readText(configDir() / "kcminputrc").find("XLbInptPointerAcceleration=0.600"), std::string::npos);
    EXPECT_EQ(savedRecord(profiles::ProfileKind::Lighting)[54], 16);
    EXPECT_EQ(mouse::pointerService()->currentSpeed(), 16);
    ::unsetenv("KAVREL_POINTER_BACKEND");
}

// The restore button: slider 5, system speed 10, wheel lines 3, command 13 to the mouse; the
// stored values stay. The pad's button re-reads the pad a second later.
TEST_F(MousePageTest, FactoryResetsOfMouseAndPad) {
    ::setenv("KAVREL_POINTER_BACKEND", "kde", 1);
    emulate({"--device", "mouse", "--device", "pad"});
    start();
    waitForConnectedMouse();
    showDpiPage();
    mouse::pointerSpeed() = 16;
    mouse::wheelLines() = 7;
    const std::size_t before = frames().size();
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_one_profile_default")));
    const auto f = frames();
    ASSERT_EQ(f.size(), before + 1);
    EXPECT_EQ(f.back().out, simtest::frame(0x0D, 0, 0));
    EXPECT_EQ(ctl<skin::Slider>(QStringLiteral("ms_point_speed_slider"))->value(), 5);
    EXPECT_EQ(text(QStringLiteral("ms_gunlun_speed_edit")), "3");
    EXPECT_EQ(mouse::pointerSpeed(), 16);
    EXPECT_EQ(mouse::wheelLines(), 7);
    mouse::pointerService()->waitIdle();
    EXPECT_NE(readText(configDir() / "kcminputrc").find("XLbInptPointerAcceleration=0.000"), std::string::npos);
    EXPECT_NE(readText(configDir() / "kdeglobals").find("WheelScrollLines=3"), std::string::npos);

    // The pad: its channel opened as its presence logic would.
    DeviceChannel& pad = window->padChannel();
    HidDevice& d = pad.Device();
    ASSERT_TRUE(d.EnumerateInterfaces());
    while (auto p = d.NextInterfacePath())
        if (d.Open(*p, true, true, true, false) && d.Attributes().productId == 0x5004 &&
            d.Capabilities().usagePage == 0xFF1C) {
            pad.connected = true;
            break;
        } else {
            d.Close();
        }
    d.FreeInterfacePaths();
    ASSERT_TRUE(pad.IsConnected());
    int rereads = 0;
    hub().onMessage(2561, [&rereads](std::uintptr_t, std::intptr_t) {
        ++rereads;
        return std::intptr_t{0};
    });
    const std::size_t padBefore = frames("pad").size();
    mouse::ResetPad(hub());
    const auto pf = frames("pad");
    ASSERT_EQ(pf.size(), padBefore + 1);
    EXPECT_EQ(pf.back().out, simtest::frame(0x0D, 0, 0));
    st::processEvents(500);
    EXPECT_EQ(rereads, 0);
    ASSERT_TRUE(st::waitUntil([&] { return rereads == 1; }, 3000));
    ::unsetenv("KAVREL_POINTER_BACKEND");
}

// The on-board profile buttons, the read-back after the mouse announces a change, and the
// full read of message 2305.
TEST_F(MousePageTest, OnboardProfilesReadBackAndFullRead) {
    emulate({"--device", "mouse"});
    start();
    waitForConnectedMouse();
    showDpiPage();

    std::size_t before = frames().size();
    ASSERT_TRUE(st::click(*window, QStringLiteral("ms_profile_2")));
    auto f = frames();
    ASSERT_EQ(f.size(), before + 3);
    EXPECT_EQ(f[before].out, simtest::frame(0x05, 1, 0));
    EXPECT_EQ(f[before + 1].out, simtest::frame(0x06, 1, 0, {2}));
    EXPECT_EQ(f[before + 2].out, simtest::frame(0x05, 56, 128));
    EXPECT_EQ(mouse::liveMouseSettings().recordIndex(), 2);
    EXPECT_TRUE(ctl<skin::Option>(QStringLiteral("ms_profile_2"))->isSelected());
    EXPECT_EQ(text(QStringLiteral("ms_DPI1_label_value")), QString::number(50 * mouse::liveMouseSettings().dpi(1)));

    // The mouse changes its record 0 itself (another client of the device), then announces it.
    simtest::Client other(sim->dir().string() + "/mouse.sock");
    ASSERT_TRUE(other.connected());
    Bytes changed = sim->memory("mouse", "records");
    changed.resize(56);
    changed[15] = 200; // level 1: 10000 DPI
    changed[16] = 0;
    changed[23] = 5;   // level 6 in use
    ASSERT_TRUE(other.exchange(simtest::frame(0x06, 56, 0, changed)).answer);
    before = frames().size();
    ASSERT_TRUE(sim->command("announce mouse 0x401"));
    ASSERT_TRUE(st::waitUntil([&] { return text(QStringLiteral("ms_DPI1_label_value")) == "10000"; }));
    f = frames();
    EXPECT_EQ(f[before].out, simtest::frame(0x05, 1, 0));
    EXPECT_EQ(f[before + 1].out, simtest::frame(0x05, 56, 0));
    EXPECT_EQ(window->find(QStringLiteral("ms_DPI6_label_value"))->textColor(), 0xFFFF0000u);
    EXPECT_EQ(mouse::liveMouseSettings().recordIndex(), 0);
    EXPECT_EQ(savedRecord(profiles::ProfileKind::Device)[15], 200);
    EXPECT_EQ(savedRecord(profiles::ProfileKind::Lighting)[15], 200);

    // Message 2306 runs the same read-back; 2305 the full read.
    before = frames().size();
    window->SendMessage(2306);
    f = frames();
    ASSERT_EQ(f.size(), before + 2);
    before = f.size();
    window->SendMessage(2305);
    f = frames();
    const auto begin = findFrame(f, before, 0x01);
    ASSERT_TRUE(begin);
    EXPECT_EQ(*begin, before);
    EXPECT_EQ(f.back().out, simtest::frame(0x05, 56, 256));
}

} // namespace
} // namespace kavrel::app::test
