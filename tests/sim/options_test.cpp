// The emulator's command line.
#include <gtest/gtest.h>

#include "kavrel/sim/options.h"

using namespace kavrel::sim;

namespace {

// Parses into a default Options and fails the current test, showing the parser's message, when
// parseOptions refuses; whatever the parser left in the Options is returned either way.
Options parse(std::vector<std::string> args) {
    Options o;
    std::string error;
    EXPECT_TRUE(parseOptions(args, o, error)) << error;
    return o;
}

} // namespace

TEST(SimOptions, DefaultsAndDeviceList) {
    // With no --device the list holds one mouse, and the USB interval defaults to 0.
    const Options none = parse({"--dir", "/x"});
    ASSERT_EQ(none.devices.size(), 1u);
    EXPECT_EQ(none.devices[0].firmware.model, Model::Mouse);
    EXPECT_EQ(none.dir, "/x");
    EXPECT_EQ(none.usbIntervalMs, 0u);

    // Devices come out in the order they are named, so index 0 is the keyboard here and index 2
    // the foreign device.
    const Options three = parse({"--device", "keyboard", "--device", "pad", "--device", "foreign"});
    ASSERT_EQ(three.devices.size(), 3u);
    EXPECT_EQ(three.devices[0].firmware.keySlots, 106);
    EXPECT_EQ(three.devices[1].firmware.model, Model::Pad);
    EXPECT_EQ(three.devices[2].firmware.sensor, 0x3389);
}

TEST(SimOptions, RecordBytesDifferFromTheFactoryUntilRestored) {
    // Each --record-byte is "device:offset=value". Offsets 3 and 65 of the pad's record block are
    // overridden, while the pad's other bytes and every byte of the mouse keep their factory
    // values.
    const Options o = parse({"--device", "pad", "--device", "mouse", "--record-byte", "pad:3=0", "--record-byte",
                             "pad:65=7"});
    Firmware pad(o.devices[0].firmware);
    EXPECT_EQ(pad.records()[3], 0);
    EXPECT_EQ(pad.records()[65], 7);
    EXPECT_EQ(pad.records()[1], factoryRecord(Model::Pad, 0)[1]);
    Firmware mouse(o.devices[1].firmware);
    EXPECT_EQ(mouse.records()[3], factoryRecord(Model::Mouse, 0)[3]);
    // A vendor report carrying the restore-defaults command, sealed with sealFrame before the
    // firmware handles it, puts the factory byte back over the overridden one.
    Report restore{};
    restore[0] = kVendorReportId;
    restore[3] = command::kRestoreDefaults;
    sealFrame(restore);
    pad.handle(restore);
    EXPECT_EQ(pad.records()[3], factoryRecord(Model::Pad, 0)[3]);
}

TEST(SimOptions, SingleColourKeyboardIsTheKeyboardWithItsOwnReleaseNumber) {
    // keyboard-mono gives Model::Keyboard with release 0x1500 instead of the plain keyboard's
    // 0x0100; the mouse named after it keeps 0x0100, so the release is per device.
    const Options o = parse({"--device", "keyboard-mono", "--device", "mouse"});
    ASSERT_EQ(o.devices.size(), 2u);
    EXPECT_EQ(o.devices[0].firmware.model, Model::Keyboard);
    EXPECT_EQ(o.devices[0].firmware.release, 0x1500);
    EXPECT_EQ(o.devices[1].firmware.release, 0x0100);
    // The release is what the device shows and tells in its information block.
    EXPECT_EQ(identityOf(o.devices[0].firmware).version, 0x1500);
    EXPECT_EQ(identityOf(o.devices[0].firmware).pid, 0x6556);
    Firmware fw(o.devices[0].firmware);
    // The information block holds the release low byte first: 0x1500 reads as 0x00, then 0x15.
    EXPECT_EQ(fw.info()[0], 0x00);
    EXPECT_EQ(fw.info()[1], 0x15);
    EXPECT_EQ(parse({"--device", "keyboard"}).devices[0].firmware.release, 0x0100);
}

TEST(SimOptions, DefaultFolderFollowsTheEnvironment) {
    // KAVREL_VHID_DIR, when set, is the folder itself. Without it, the folder is
    // kavrel/virtual-hid under XDG_RUNTIME_DIR. Both variables change the whole test process's
    // environment.
    setenv("KAVREL_VHID_DIR", "/run/test-vhid", 1);
    EXPECT_EQ(parse({}).dir, "/run/test-vhid");
    unsetenv("KAVREL_VHID_DIR");
    setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    EXPECT_EQ(parse({}).dir, "/run/user/7/kavrel/virtual-hid");
}

TEST(SimOptions, SettingsApplyToEveryDeviceOrToTheNamedOne) {
    // An option before the --device it names still applies.
    const Options o = parse({"--status-fe", "3", "--key-slots", "keyboard:171", "--device", "mouse", "--device",
                             "keyboard", "--sensor", "mouse:0x3325", "--no-answer", "keyboard", "--late-answer", "2",
                             "--late-answer", "mouse:5", "--usb-interval-ms", "1", "--macro-units", "2"});
    ASSERT_EQ(o.devices.size(), 2u);
    const DeviceOptions& mouse = o.devices[0];
    const DeviceOptions& kb = o.devices[1];
    // A setting without a "device:" prefix, such as --status-fe 3, goes to every device. A
    // prefixed one goes only to the named device. --late-answer accumulates, so the mouse gets 2
    // from the bare option and 5 from its own.
    EXPECT_EQ(mouse.faults.statusFE, (std::set<std::uint64_t>{3}));
    EXPECT_EQ(kb.faults.statusFE, (std::set<std::uint64_t>{3}));
    // Values no option touched keep the model's default: 8 key slots for the mouse and sensor 0
    // for the keyboard.
    EXPECT_EQ(mouse.firmware.keySlots, 8);
    EXPECT_EQ(kb.firmware.keySlots, 171);
    EXPECT_EQ(mouse.firmware.sensor, 0x3325);
    EXPECT_EQ(kb.firmware.sensor, 0);
    EXPECT_FALSE(mouse.faults.noAnswer);
    EXPECT_TRUE(kb.faults.noAnswer);
    EXPECT_EQ(mouse.faults.lateAnswer, (std::set<std::uint64_t>{2, 5}));
    EXPECT_EQ(kb.faults.lateAnswer, (std::set<std::uint64_t>{2}));
    EXPECT_EQ(kb.firmware.macroUnits, 2);
    // --usb-interval-ms is one value on Options, not a per-device setting.
    EXPECT_EQ(o.usbIntervalMs, 1u);
}

TEST(SimOptions, BadArgumentsAreRefusedWithAMessage) {
    // Each list is refused on its own: an unknown model, a model twice, two keyboards, record
    // offset 320, a byte value over 255, no "=value", a count that is missing, zero or not a
    // number, a device that is not served, key slots or sensor out of range, a negative interval,
    // an unknown option and an empty folder.
    const std::vector<std::vector<std::string>> bad = {
        {"--device", "tablet"},
        {"--device", "mouse", "--device", "mouse"},
        {"--device", "keyboard", "--device", "keyboard-mono"}, // one keyboard
        {"--record-byte", "320=1"},
        {"--record-byte", "3=256"},
        {"--record-byte", "3"},
        {"--status-ff"},
        {"--status-ff", "0"},
        {"--status-ff", "x"},
        {"--fail-write", "pad:2"}, // the pad is not served
        {"--key-slots", "256"},
        {"--sensor", "10000"},
        {"--usb-interval-ms", "-1"},
        {"--frobnicate"},
        {"--dir", ""},
    };
    for (const auto& args : bad) {
        Options o;
        std::string error;
        // args[0] tells which case failed in the test output.
        EXPECT_FALSE(parseOptions(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}
