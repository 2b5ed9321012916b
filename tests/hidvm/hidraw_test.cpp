// The hidraw backend and the device layer above it against devices a real kernel presents:
// kavrel-devsim --uhid creates them through /dev/uhid, hid-generic binds them and the program
// reaches them through their /dev/hidrawN nodes, as it reaches real hardware. Runs in the test VM
// (tests/hidvm/vm.sh); skipped where /dev/uhid cannot be opened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "devsim.h"
#include "kavrel/device/protocol.h"
#include "kavrel/device/workers.h"
#include "kavrel/sim/descriptor.h"
#include "watch_window.h"

using namespace kavrel;
using namespace std::chrono_literals;
using kavrel::testing::Devsim;
using kavrel::testing::WatchWindow;

namespace {

constexpr std::uint16_t kVendor = 0x0C45;
constexpr std::uint16_t kMouse = 0x7643;
constexpr std::uint16_t kKeyboard = 0x6556;
constexpr std::uint16_t kPad = 0x5004;

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

template <class Pred> bool eventually(Pred pred, std::chrono::milliseconds deadline = 5s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class UhidTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/uhid", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/uhid: this test runs in the VM lane";
        hid::Roots r;
        r.virtualDevices = false; // real nodes only
        hid::setRoots(r);
    }
    void TearDown() override {
        workers.clear();
        window.reset();
        sim.reset();
        hid::setRoots({});
    }

    void start(std::vector<std::string> args) {
        args.push_back("--uhid");
        sim = std::make_unique<Devsim>(std::move(args));
        ASSERT_TRUE(sim->ready()) << "kavrel-devsim --uhid did not start";
    }

    // What the presence watcher does: the first path of the product whose vendor collection opens.
    static bool connect(DeviceChannel& ch, std::uint16_t pid) {
        ch.SetIdentity(kVendor, pid, 0x92, 0xFF1C);
        HidDevice& d = ch.Device();
        d.EnumerateInterfaces();
        while (auto p = d.NextInterfacePath()) {
            if (ProductIdFromPath(*p) != pid || !d.Open(*p, true, true, true, false)) continue;
            if (d.Attributes().productId == pid && d.Capabilities().usagePage == 0xFF1C && d.Capabilities().usage == 0x92) {
                ch.connected = true;
                d.FreeInterfacePaths();
                return true;
            }
            d.Close();
        }
        d.FreeInterfacePaths();
        return false;
    }

    static std::string collectionPath(std::uint16_t pid, std::uint16_t usagePage) {
        HidDevice d;
        d.EnumerateInterfaces();
        while (auto p = d.NextInterfacePath())
            if (ProductIdFromPath(*p) == pid && d.Open(*p, true, false, true, false) &&
                d.Capabilities().usagePage == usagePage)
                return *p;
        return {};
    }

    // One worker on its own thread, stopped (and joined) by its destructor.
    struct Worker {
        ExitEvent exit;
        std::thread thread;
        Worker(void (*body)(WorkerWindow&, ExitEvent&), WorkerWindow& w) {
            exit.reset();
            thread = std::thread([this, body, &w] { body(w, exit); });
        }
        ~Worker() {
            exit.set();
            thread.join();
        }
    };
    void run(void (*body)(WorkerWindow&, ExitEvent&)) {
        if (!window) window = std::make_unique<WatchWindow>();
        workers.push_back(std::make_unique<Worker>(body, *window));
    }

    std::unique_ptr<Devsim> sim;
    std::unique_ptr<WatchWindow> window;
    std::vector<std::unique_ptr<Worker>> workers;
};

TEST_F(UhidTest, RealNodesAreEnumeratedByVendorProductAndTopLevelUsage) {
    start({"--device", "mouse", "--device", "keyboard", "--device", "pad"});
    struct Expected {
        sim::Model model;
        std::uint16_t pid;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> collections; // usage page, usage
    };
    const Expected devices[] = {
        {sim::Model::Mouse, kMouse, {{0x01, 0x02}, {0x0C, 0x01}, {0xFF1C, 0x92}}},
        {sim::Model::Keyboard, kKeyboard, {{0x01, 0x06}, {0x0C, 0x01}, {0xFF1C, 0x92}}},
        {sim::Model::Pad, kPad, {{0x0C, 0x01}, {0xFF1C, 0x92}}},
    };
    std::map<std::uint16_t, std::vector<std::string>> paths;
    for (const std::string& p : hid::enumerateInterfaces()) {
        ASSERT_EQ(p.rfind("/dev/hidraw", 0), 0u) << p;
        EXPECT_EQ(VendorIdFromPath(p), kVendor) << p;
        paths[ProductIdFromPath(p)].push_back(p);
    }
    ASSERT_EQ(paths.size(), 3u);
    for (const Expected& e : devices) {
        SCOPED_TRACE(e.pid);
        const auto& mine = paths[e.pid];
        ASSERT_EQ(mine.size(), e.collections.size());
        const std::string node = hid::parseInterfacePath(mine[0]).node;
        // The kernel's own view of the device: the generic driver, its identity and our descriptor.
        const std::string sysfs = "/sys/class/hidraw/" + node.substr(5) + "/device/";
        const std::string uevent = readText(sysfs + "uevent");
        EXPECT_NE(uevent.find("DRIVER=hid-generic\n"), std::string::npos) << uevent;
        char id[64];
        std::snprintf(id, sizeof id, "HID_ID=0003:%08X:%08X\n", kVendor, e.pid);
        EXPECT_NE(uevent.find(id), std::string::npos) << uevent;
        const auto rdesc = sim::reportDescriptor(e.model);
        EXPECT_EQ(readText(sysfs + "report_descriptor"), std::string(rdesc.begin(), rdesc.end()));

        for (std::size_t c = 0; c < mine.size(); ++c) {
            EXPECT_EQ(hid::parseInterfacePath(mine[c]).node, node) << "one node carries every collection";
            HidDevice d;
            ASSERT_TRUE(d.Open(mine[c], true, true, true, false)) << mine[c];
            EXPECT_EQ(d.Attributes().vendorId, kVendor);
            EXPECT_EQ(d.Attributes().productId, e.pid);
            EXPECT_EQ(d.Capabilities().usagePage, e.collections[c].first) << mine[c];
            EXPECT_EQ(d.Capabilities().usage, e.collections[c].second) << mine[c];
            if (e.collections[c].first == 0xFF1C) {
                EXPECT_EQ(d.Capabilities().inputReportByteLength, 64);
                EXPECT_EQ(d.Capabilities().outputReportByteLength, 64);
            }
        }
    }

    // The kernel removes a destroyed device's node at once.
    ASSERT_TRUE(sim->command("unplug keyboard"));
    for (const std::string& p : hid::enumerateInterfaces()) EXPECT_NE(ProductIdFromPath(p), kKeyboard) << p;
    DeviceChannel ch;
    EXPECT_TRUE(connect(ch, kMouse));
    EXPECT_FALSE(connect(ch, kKeyboard));
}

TEST_F(UhidTest, VendorAnswersAndConsumerAnnouncementsShareOneNode) {
    start({"--device", "mouse"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, kMouse));
    const std::string consumerPath = collectionPath(kMouse, 0x0C);
    ASSERT_EQ(hid::parseInterfacePath(consumerPath).node, hid::parseInterfacePath(ch.Device().DevicePath()).node);
    HidDevice consumer, pointer;
    ASSERT_TRUE(consumer.Open(consumerPath, true, false, true, false));
    ASSERT_TRUE(pointer.Open(collectionPath(kMouse, 0x01), true, false, true, false));

    // Announcements arrive while exchanges run; a reader keeps the consumer collection drained,
    // as the consumer thread does (every opening of the node queues every report of the device,
    // at most 64, and the kernel drops new ones while a queue is full).
    ASSERT_EQ(consumer.Capabilities().inputReportByteLength, 3);
    std::vector<std::uint16_t> usages;
    std::atomic<bool> announced{false};
    std::thread reader([&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (usages.size() < 6 && std::chrono::steady_clock::now() < end) {
            std::uint8_t report[3];
            std::size_t got = 0;
            if (!consumer.ReadReport(sizeof report, report, 200, &got)) continue;
            if (report[0] != 3 || !consumer.UnpackInputReport(report, got, consumer.InputReport().items)) {
                usages.push_back(0xFFFF); // not a consumer report
                continue;
            }
            usages.push_back(consumer.InputReport().items[0].usageList[0]);
        }
    });
    std::thread announcer([&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(sim->command("announce mouse 0x401"));
            std::this_thread::sleep_for(20ms);
        }
        announced = true;
    });
    int exchanges = 0;
    for (; exchanges < 6 || !announced; ++exchanges) {
        DeviceInfoBlock info;
        ASSERT_EQ(cmd::ReadInformation(ch, info), 1);
        EXPECT_EQ(info.sensorId(), 0x3389);
    }
    announcer.join();
    reader.join();
    EXPECT_EQ(usages, (std::vector<std::uint16_t>{0x401, 0, 0x401, 0, 0x401, 0})) << exchanges << " exchanges";
    std::vector<std::uint8_t> other(64);
    EXPECT_FALSE(pointer.ReadReport(other.size(), other.data(), 300)); // nothing of its own came
}

TEST_F(UhidTest, ExchangeRetriesUnansweredRequests) {
    start({"--device", "mouse", "--no-answer-first", "2"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, kMouse));
    const DeviceReport info = makeFrame(command::ReadInformation, kInfoBlockSize, 0);
    std::uint8_t answer[64] = {};
    std::size_t got = 0;
    EXPECT_EQ(ch.Transact(info.bytes.data(), 8, answer, sizeof answer, &got), 1);
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(answer[3], command::ReadInformation);
    const auto frames = sim->frames("mouse");
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) EXPECT_EQ(f.out, std::vector<std::uint8_t>(info.bytes.begin(), info.bytes.end()));
}

TEST_F(UhidTest, SilentDeviceTimesOutAfterFourAttemptsAndStaysConnected) {
    start({"--device", "mouse", "--no-answer"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, kMouse));
    EXPECT_EQ(cmd::Begin(ch), 0);
    EXPECT_EQ(sim->frames("mouse").size(), 4u);
    EXPECT_TRUE(ch.IsConnected());
}

TEST_F(UhidTest, LateAnswerIsDrainedAndNeverTakenForTheNextRequest) {
    start({"--device", "mouse", "--late-answer", "2"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, kMouse));
    std::vector<std::uint8_t> record(56);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0xA0 + 3 * i);
    ASSERT_EQ(cmd::WriteMemory(ch, record.data(), record.size(), 64), 1); // frame 1
    std::vector<std::uint8_t> first(56);
    ASSERT_EQ(cmd::ReadMemory(ch, first.data(), first.size(), 0), 1); // frames 2 (late) and 3
    std::this_thread::sleep_for(600ms); // the late answer waits in the node's queue by now
    std::vector<std::uint8_t> second(56);
    ASSERT_EQ(cmd::ReadMemory(ch, second.data(), second.size(), 64), 1);
    EXPECT_EQ(second, record);
}

TEST_F(UhidTest, AnnouncementWakesTheConsumerThread) {
    start({"--device", "mouse"});
    window = std::make_unique<WatchWindow>();
    run(MouseConsumerThread);
    ASSERT_TRUE(eventually([] {
        HidDevice& d = ConsumerDevice(DeviceKind::Mouse);
        return d.IsOpen() && d.Capabilities().usagePage == 0x0C;
    }, 8s));
    window->Channel(DeviceKind::Mouse).connected = true; // settings are read back only from a connected mouse
    ASSERT_TRUE(sim->command("announce mouse 0x401"));
    EXPECT_TRUE(window->waitFor("timer 9 10"));
    ASSERT_TRUE(sim->command("announce mouse 0x402"));
    EXPECT_TRUE(window->waitFor("send 2305"));
    window->Channel(DeviceKind::Mouse).connected = false;
}

TEST_F(UhidTest, UnplugReleasesAWaitingRead) {
    start({"--device", "mouse"});
    HidDevice consumer;
    ASSERT_TRUE(consumer.Open(collectionPath(kMouse, 0x0C), true, false, true, false));
    std::atomic<int> result{-1};
    std::thread reader([&] {
        std::uint8_t buf[64];
        result = consumer.ReadReport(sizeof buf, buf, kInfiniteTimeout) ? 1 : 0;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(result.load(), -1) << "the read waits";
    ASSERT_TRUE(sim->command("unplug mouse"));
    EXPECT_TRUE(eventually([&] { return result.load() != -1; }, 3s));
    if (result.load() == -1) consumer.Close(); // releases the reader so the test can end
    reader.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(UhidTest, UnplugDuringAChunkedWriteStopsItAndDisconnects) {
    // 106 key slots make a six-chunk key block; the device goes once chunk 3 is answered.
    start({"--device", "keyboard", "--disconnect-after", "3"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, kKeyboard));
    std::vector<std::uint8_t> block(318, 0x5A);
    EXPECT_EQ(cmd::WriteKeyBlock(ch, block.data(), 0, block.size()), result::NotSent);
    EXPECT_FALSE(ch.IsConnected());
    EXPECT_EQ(ch.Device().DevicePath(), " ");
    EXPECT_EQ(sim->frames("keyboard").size(), 3u);
}

TEST_F(UhidTest, PresenceWatcherNoticesUnplugAndReconnectsOnRecreation) {
    start({"--device", "mouse"});
    run(MousePresenceWatcher);
    DeviceChannel& mouse = window->Channel(DeviceKind::Mouse);
    ASSERT_TRUE(window->waitFor("post wake", 1, 10s));
    EXPECT_TRUE(mouse.IsConnected());
    EXPECT_EQ(mouse.Device().DevicePath().rfind("/dev/hidraw", 0), 0u);

    ASSERT_TRUE(sim->command("unplug mouse"));
    ASSERT_TRUE(window->waitFor("post 3077", 1, 10s));
    EXPECT_FALSE(mouse.IsConnected());

    ASSERT_TRUE(sim->command("plug mouse"));
    ASSERT_TRUE(window->waitFor("show ms_tab_panel", 2, 10s));
    EXPECT_TRUE(mouse.IsConnected());
    DeviceInfoBlock info;
    EXPECT_EQ(cmd::ReadInformation(mouse, info), 1);
    EXPECT_EQ(window->count("post wake"), 1u);
}

TEST_F(UhidTest, ShortLongAndGarbledReports) {
    start({"--device", "mouse"});
    DeviceChannel ch;
    ASSERT_TRUE(connect(ch, kMouse));
    HidDevice& vendor = ch.Device();

    // The kernel drops a report shorter than its descriptor says (the node never shows it) and
    // hands a longer one on whole; the reader cuts it to the report length.
    std::vector<std::uint8_t> buf(64, 0x77);
    std::size_t got = 0;
    ASSERT_TRUE(sim->command("input mouse 0401020304"));
    EXPECT_FALSE(vendor.ReadReport(buf.size(), buf.data(), 500, &got));
    ASSERT_TRUE(sim->command("input mouse 04" + std::string(2 * 99, 'e')));
    ASSERT_TRUE(vendor.ReadReport(buf.size(), buf.data(), 3000, &got));
    EXPECT_EQ(got, 64u);
    std::vector<std::uint8_t> expected(64, 0xEE);
    expected[0] = 4;
    EXPECT_EQ(buf, expected);

    // The consumer thread takes short, long and unknown reports in its stride: it stays reading
    // and acts on the next real announcement only.
    window = std::make_unique<WatchWindow>();
    run(MouseConsumerThread);
    ASSERT_TRUE(eventually([] {
        HidDevice& d = ConsumerDevice(DeviceKind::Mouse);
        return d.IsOpen() && d.Capabilities().usagePage == 0x0C;
    }, 8s));
    // The id alone and half a usage (too short: the kernel drops them), a long report of another
    // usage, an id the descriptor lacks (dropped too).
    for (const char* garbled : {"03", "03e900ffffffffffff", "09ffffffff", "0302"})
        ASSERT_TRUE(sim->command(std::string("input mouse ") + garbled)) << garbled;
    ASSERT_TRUE(sim->command("announce mouse 0x402"));
    EXPECT_TRUE(window->waitFor("send 2305"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(window->events(), std::vector<std::string>{"send 2305"});

    // The vendor collection never saw any of them: its exchanges go on.
    DeviceInfoBlock info;
    EXPECT_EQ(cmd::ReadInformation(ch, info), 1);
    EXPECT_EQ(info.sensorId(), 0x3389);
}

} // namespace
