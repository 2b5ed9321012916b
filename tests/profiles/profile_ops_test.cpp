// The profile operations on real files in a private HOME and real widgets, and their device
// bytes through the emulator.
#include <QStringList>

#include "../device/devsim.h"
#include "kavrel/device/protocol.h"
#include "kavrel/hid/hid.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/mouse/live.h"
#include "kavrel/os/ini.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "profile_hub.h"
#include "temp_home.h"

namespace kavrel::profiles {
namespace {

using test::TempHome;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Fixture that builds a real profile window from the profile panels layout inside the private HOME
// and gives it a test hub. Each test seeds catalogues and profile files, works the widgets, and
// then checks the catalogue, the files, the combo and the live records.
class ProfileOpsTest : public TempHome {
protected:
    // Runs once per suite, before any fixture builds a window, because the widgets need the
    // application object to exist.
    static void SetUpTestSuite() { skin::testing::ensureApp(); }

    // TempHome::SetUp must run first, because it provides root_. The layout is written there as
    // ops.xml, and the window is created from that file.
    void SetUp() override {
        TempHome::SetUp();
        const std::string layout = test::profilePanelsLayout();
        writeAll(root_ / "ops.xml", Bytes(layout.begin(), layout.end()));
        ASSERT_TRUE(window_.create(QString::fromStdString((root_ / "ops.xml").string())));
        // The hub is wired before the window is shown, so handlers that fire while it is shown
        // already reach hub_.
        window_.hub = &hub_;
        ASSERT_TRUE(skin::testing::showAndWait(window_));
    }
    // The window's hub pointer is cleared before the base teardown. The HID roots are also reset,
    // because the emulator tests point them at a simulator directory that would otherwise leak
    // into later tests.
    void TearDown() override {
        window_.hub = nullptr;
        hid::setRoots({});
        TempHome::TearDown();
    }

    // A catalogue of names for one member, files from the factory body with byte 0 = index + 1.
    void seed(DeviceKind d, ProfileKind k, const QStringList& names, int select = 0) {
        const auto cat = cataloguePath(d);
        const auto s = catalogueSections(k);
        // The count is written first, and the names go under keys "0" to n-1 in list order.
        os::writeProfileString(cat, s.count, kCountKey, std::to_string(names.size()));
        for (int i = 0; i < names.size(); ++i) {
            os::writeProfileString(cat, s.name, std::to_string(i), names[i].toStdString());
            // The body is all zeros at the member's body size, except byte 0 set to index + 1. For
            // example, the third name gets byte 0 = 3, so later checks can tell which file was
            // loaded.
            Bytes body(bodySize(d, k), 0);
            body[0] = static_cast<std::uint8_t>(i + 1);
            WriteProfileFile(*profileFilePath(d, k, names[i].toStdString()), body, deviceCode(d));
        }
        // The stored selection is written after the names, so FillProfileList sees the whole
        // catalogue.
        os::writeProfileString(cat, s.select, kSelectKey, std::to_string(select));
        ASSERT_TRUE(FillProfileList(d, k, combo(d, k), {}));
    }
    skin::Combo& combo(DeviceKind d, ProfileKind k) {
        return *window_.find<skin::Combo>(QString::fromStdString(profileComboName(d, k)));
    }
    // Reads each item's userData, meaning the stored profile name, not the displayed text. The
    // rename test checks the text separately.
    QStringList names(DeviceKind d, ProfileKind k) {
        QStringList out;
        for (int i = 0; i < combo(d, k).count(); ++i) out << combo(d, k).itemAt(i)->userData();
        return out;
    }
    std::string cat(DeviceKind d, std::string_view section, std::string_view key) {
        // "-" is the fallback passed to the reader, so an absent key reads as "-" and a key stored
        // empty reads as "".
        return os::readProfileString(cataloguePath(d), section, key, "-");
    }
    QStringList catalogueNames(DeviceKind d, ProfileKind k) {
        const auto s = catalogueSections(k);
        QStringList out;
        // Follows the catalogue's own count key, not the combo, so the two can be compared.
        const int n = os::readProfileInt(cataloguePath(d), s.count, kCountKey);
        for (int i = 0; i < n; ++i) out << QString::fromStdString(cat(d, s.name, std::to_string(i)));
        return out;
    }
    fs::path file(DeviceKind d, ProfileKind k, const std::string& name) {
        // Builds the expected path independently of profileFilePath, as dataFolder/prefix/name
        // plus the kind's extension. Tests therefore check the on-disk layout itself.
        return dataFolder() / std::string(devicePrefix(d)) / (name + std::string(kindExtension(k)));
    }
    Bytes body(DeviceKind d, ProfileKind k, const std::string& name) {
        Bytes b(bodySize(d, k), 0);
        // A failed read is reported with the profile name attached. The zero-filled buffer is
        // still returned.
        EXPECT_EQ(ReadProfileFile(file(d, k, name), b), kProfileRead) << name;
        return b;
    }
    bool click(DeviceKind d, ProfileKind k, const char* op) {
        // op names the member's operation button, for example "add", "copy", "sub", "reset",
        // "import" or "export".
        return skin::testing::click(window_, operationButton(d, k, op));
    }
    void select(DeviceKind d, ProfileKind k, int p) {
        combo(d, k).selectItem(p, false, true);
        // Events are processed after selecting, so queued selection handlers have run before the
        // test checks anything.
        skin::testing::processEvents();
    }
    skin::Control* control(DeviceKind d, ProfileKind k, const char* suffix) {
        return window_.find(memberControl(d, k, suffix));
    }

    // window_ is declared before hub_, so it is constructed first and hub_ can take a reference to
    // it.
    test::ProfileWindow window_;
    test::TestHub hub_{window_};
};

constexpr auto kKb = DeviceKind::Keyboard;
constexpr auto kMs = DeviceKind::Mouse;
constexpr auto kKey = ProfileKind::Key;
constexpr auto kDev = ProfileKind::Device;
constexpr auto kLed = ProfileKind::Lighting;

TEST_F(ProfileOpsTest, AddTakesTheSmallestFreeNumberAndCopyAppendsCopyUntilFree) {
    // Numbers 1 and 3 are in use, and "Profile3" counts despite its case. The first add therefore
    // takes profile2 and the second takes profile4, each appended at the end.
    seed(kKb, kKey, {"profile1", "Profile3"});
    ASSERT_TRUE(click(kKb, kKey, "add"));
    ASSERT_TRUE(click(kKb, kKey, "add"));
    EXPECT_EQ(names(kKb, kKey), (QStringList{"profile1", "Profile3", "profile2", "profile4"}));
    EXPECT_EQ(catalogueNames(kKb, kKey), names(kKb, kKey));
    // The last add's entry, at position 3, becomes the selection both in the combo and in the
    // catalogue's select key.
    EXPECT_EQ(combo(kKb, kKey).currentSel(), 3);
    EXPECT_EQ(cat(kKb, "PROFILESELECT", "select"), "3");
    EXPECT_EQ(control(kKb, kKey, "name_edit")->text(), "profile4");
    // The new files hold the factory body.
    Bytes factory(bodySize(kKb, kKey), 0);
    // Compares against the factory file read directly, not against seed's zero bodies.
    ASSERT_EQ(ReadProfileFile(defaultProfilePath(kKb, kKey), factory), kProfileRead);
    EXPECT_EQ(body(kKb, kKey, "profile4"), factory);

    // Copy: "a copy" exists, so "a copy copy"; its position held a stale link flag.
    seed(kMs, kKey, {"a", "a copy"});
    // Position 2 is where the copy will land. The preset flag and process show that the copy
    // resets the link flag at its new position to "0".
    os::writeProfileString(cataloguePath(kMs), "PROFILELIKEEXE", "2", "1");
    os::writeProfileString(cataloguePath(kMs), "PROCESS", "2", "/usr/bin/game");
    select(kMs, kKey, 0);
    ASSERT_TRUE(click(kMs, kKey, "copy"));
    EXPECT_EQ(names(kMs, kKey), (QStringList{"a", "a copy", "a copy copy"}));
    EXPECT_EQ(cat(kMs, "PROFILELIKEEXE", "2"), "0");
    // The copy takes the body of the selected source "a" (byte 0 = 1), not the factory body.
    EXPECT_EQ(body(kMs, kKey, "a copy copy"), body(kMs, kKey, "a"));
    EXPECT_EQ(combo(kMs, kKey).currentSel(), 2);
    EXPECT_TRUE(hub_.messages.isEmpty());
}

TEST_F(ProfileOpsTest, DeleteMovesLinksWithTheirProfilesAndAsksFirst) {
    seed(kMs, kDev, {"p1", "p2", "p3"});
    const auto c = cataloguePath(kMs);
    // Puts a link on p3, at position 2, to see it follow its profile when p2 is deleted.
    os::writeProfileString(c, "PROFILELIKEDEVICEEXE", "2", "1");
    os::writeProfileString(c, "DEVICEPROCESS", "2", "/opt/game/run");
    select(kMs, kDev, 1);

    hub_.answers = {0}; // the confirmation refused: nothing changes
    ASSERT_TRUE(click(kMs, kDev, "sub"));
    EXPECT_EQ(names(kMs, kDev), (QStringList{"p1", "p2", "p3"}));
    EXPECT_TRUE(fs::exists(file(kMs, kDev, "p2")));

    // The second click asks again, which is why message_text_12 appears twice, and this time the
    // delete goes ahead.
    ASSERT_TRUE(click(kMs, kDev, "sub"));
    EXPECT_EQ(hub_.messages, (QStringList{"message_text_12", "message_text_12"}));
    EXPECT_EQ(names(kMs, kDev), (QStringList{"p1", "p3"}));
    EXPECT_EQ(catalogueNames(kMs, kDev), (QStringList{"p1", "p3"}));
    EXPECT_FALSE(fs::exists(file(kMs, kDev, "p2")));
    // Link keys shift down one position along with their profiles: p3's flag and process move from
    // 2 to 1, and position 0 reads "0".
    EXPECT_EQ(cat(kMs, "PROFILELIKEDEVICEEXE", "1"), "1");
    EXPECT_EQ(cat(kMs, "DEVICEPROCESS", "1"), "/opt/game/run");
    EXPECT_EQ(cat(kMs, "PROFILELIKEDEVICEEXE", "0"), "0");
    EXPECT_EQ(cat(kMs, "PROFILELIKEDEVICEEXE", "2"), "1"); // the old last keys stay, unused
    // The last entry is selected and applied, its link shown.
    EXPECT_EQ(combo(kMs, kDev).currentSel(), 1);
    // The applied entry is p3, and seed gave its body byte 0 = 3.
    EXPECT_EQ(keys::keyBlock(kMs, 0).bytes[0], 3);
    // The link field shows only the part of the path after the last '/'.
    EXPECT_EQ(control(kMs, kDev, "link_edit")->text(), "run");
    EXPECT_TRUE(window_.find<skin::Option>(memberControl(kMs, kDev, "link_check"))->isSelected());

    // The only profile cannot be deleted.
    seed(DeviceKind::Pad, kLed, {"only"});
    select(DeviceKind::Pad, kLed, 0);
    hub_.messages.clear();
    // With a single entry, the delete is refused with message_text_11 before any confirmation.
    ASSERT_TRUE(click(DeviceKind::Pad, kLed, "sub"));
    EXPECT_EQ(hub_.messages, QStringList{"message_text_11"});
    EXPECT_EQ(names(DeviceKind::Pad, kLed), QStringList{"only"});
}

TEST_F(ProfileOpsTest, RenameRefusalsAndAMissingOldFileChangeNothing) {
    seed(kKb, kLed, {"a", "b"});
    select(kKb, kLed, 0);
    // A raw byte snapshot of the catalogue, so any write made by a refusal shows up.
    const Bytes catalogueBefore = readAll(cataloguePath(kKb));
    const struct {
        QString name;
        const char* message;
    } refused[] = {
        {"A", "message_text_15"},  {"B", "message_text_15"},     {"", "message_text_14"},
        {"x/y", "pro_message_bad_name"}, {" lead", "pro_message_bad_name"}, {"..", "pro_message_bad_name"},
        {"a\\b", "pro_message_bad_name"}, {QString(300, QChar('n')), "pro_message_bad_name"},
    };
    for (const auto& r : refused) {
        hub_.messages.clear();
        control(kKb, kLed, "name_edit")->setText(r.name);
        ASSERT_TRUE(skin::testing::click(window_, memberControl(kKb, kLed, "edit_save_btn")));
        EXPECT_EQ(hub_.messages, QStringList{r.message}) << r.name.toStdString();
    }
    EXPECT_EQ(readAll(cataloguePath(kKb)), catalogueBefore);

    // The old file is gone: the message, and the catalogue, list and files stay as they were.
    fs::remove(file(kKb, kLed, "a"));
    hub_.messages.clear();
    control(kKb, kLed, "name_edit")->setText("c");
    ASSERT_TRUE(skin::testing::click(window_, memberControl(kKb, kLed, "edit_save_btn")));
    EXPECT_EQ(hub_.messages, QStringList{"message_text_8"});
    EXPECT_EQ(readAll(cataloguePath(kKb)), catalogueBefore);
    EXPECT_EQ(names(kKb, kLed), (QStringList{"a", "b"}));
    EXPECT_FALSE(fs::exists(file(kKb, kLed, "c")));

    // A rename that works moves the file; the link keys stay with the position.
    select(kKb, kLed, 1);
    // A link flag at position 1, to show that the rename keeps link keys tied to the position and
    // not to the name.
    os::writeProfileString(cataloguePath(kKb), "PROFILELIKEDENGEXE", "1", "1");
    const Bytes content = body(kKb, kLed, "b");
    control(kKb, kLed, "name_edit")->setText("Renamed");
    ASSERT_TRUE(skin::testing::click(window_, memberControl(kKb, kLed, "edit_save_btn")));
    EXPECT_EQ(names(kKb, kLed), (QStringList{"a", "Renamed"}));
    // Both the stored name (userData) and the displayed text are updated.
    EXPECT_EQ(combo(kKb, kLed).itemAt(1)->text(), "Renamed");
    EXPECT_EQ(catalogueNames(kKb, kLed), (QStringList{"a", "Renamed"}));
    EXPECT_EQ(body(kKb, kLed, "Renamed"), content);
    EXPECT_FALSE(fs::exists(file(kKb, kLed, "b")));
    EXPECT_EQ(cat(kKb, "PROFILELIKEDENGEXE", "1"), "1");
}

TEST_F(ProfileOpsTest, ResetSetsTheSpeedsAfterTheSave) {
    // Each kind is paired with the wheel-lines value its reset leaves: 1 for lighting, 3 for
    // device.
    for (const auto& [kind, wheel] : {std::pair{kLed, 1}, std::pair{kDev, 3}}) {
        SCOPED_TRACE(static_cast<int>(kind));
        seed(kMs, kind, {"x"});
        select(kMs, kind, 0);
        // Values differ from both reset results, so the check proves the reset changed them.
        mouse::pointerSpeed() = 16;
        mouse::wheelLines() = 7;
        ASSERT_TRUE(click(kMs, kind, "reset"));
        EXPECT_EQ(mouse::pointerSpeed(), 10);
        EXPECT_EQ(mouse::wheelLines(), wheel);
        EXPECT_EQ(window_.find(QStringLiteral("ms_gunlun_speed_edit"))->text(), QString::number(wheel));
        EXPECT_EQ(window_.find<skin::Slider>(QStringLiteral("ms_point_speed_slider"))->value(), 4);
        // The saved file took the factory record, speeds included: they change after the save.
        const Bytes saved = body(kMs, kind, "x");
        Bytes factory(bodySize(kMs, kind), 0);
        ASSERT_EQ(ReadProfileFile(defaultProfilePath(kMs, kind), factory), kProfileRead);
        // The 54-byte settings record sits at offset 0 in a lighting body and at 512 in a device
        // body, after the key area.
        const std::size_t at = kind == kLed ? 0 : 512;
        EXPECT_TRUE(std::equal(factory.begin() + at, factory.begin() + at + 54, saved.begin() + at));
        EXPECT_TRUE(hub_.messages.isEmpty());
    }
}

TEST_F(ProfileOpsTest, ImportAndExportThroughTheFileDialogs) {
    // A mouse device-settings import adds an entry by the add rule and applies the import.
    seed(kMs, kDev, {"profile1"});
    select(kMs, kDev, 0);
    Bytes imported(bodySize(kMs, kDev), 0);
    // Distinct marker bytes: one at the start of the record, and one just past its 54 bytes.
    imported[512] = 0x5A; // first byte of the mouse record
    imported[512 + 54] = 12;
    // The file carries a foreign device code, 0x1234, to show that the stored copy takes the
    // device's own code.
    WriteProfileFile(root_ / "in.config", imported, 0x1234);
    skin::testing::answerNextFileDialog(QString::fromStdString((root_ / "in.config").string()));
    ASSERT_TRUE(click(kMs, kDev, "import"));
    skin::testing::processEvents();
    // The import goes into a new entry named by the add rule: profile1 exists, so profile2.
    EXPECT_EQ(names(kMs, kDev), (QStringList{"profile1", "profile2"}));
    EXPECT_EQ(combo(kMs, kDev).currentSel(), 1);
    // Key block and settings as imported (the system values are the page's own).
    const Bytes stored = body(kMs, kDev, "profile2");
    // Only the first 566 bytes (key area plus record) are compared. The bytes after them come from
    // the page.
    EXPECT_TRUE(std::equal(imported.begin(), imported.begin() + 512 + 54, stored.begin()));
    const Bytes header = readAll(file(kMs, kDev, "profile2"));
    EXPECT_EQ(header[4], deviceCode(kMs)); // the device's own code, whatever the file carried
    EXPECT_EQ(mouse::mouseRecord(0).bytes[0], 0x5A);

    // Importing into the first entry of a key list: cleared and selected again, applied once.
    seed(kKb, kKey, {"k0", "k1"});
    select(kKb, kKey, 0);
    window_.recorder.clear();
    // The key file is 512 bytes of 0x33 with code 0, so any byte that survives from the old body
    // would be detected.
    Bytes keysIn(512, 0x33);
    WriteProfileFile(root_ / "in.pro", keysIn, 0);
    skin::testing::answerNextFileDialog(QString::fromStdString((root_ / "in.pro").string()));
    ASSERT_TRUE(click(kKb, kKey, "import"));
    skin::testing::processEvents();
    // The import lands in the selected entry k0 instead of adding an entry, and the selection
    // stays at 0.
    EXPECT_EQ(body(kKb, kKey, "k0"), keysIn);
    EXPECT_EQ(combo(kKb, kKey).currentSel(), 0);
    EXPECT_EQ(keys::keyBlock(kKb, 0).bytes[0], 0x33);

    // A file without the magic is refused; cancelling changes nothing.
    writeAll(root_ / "bad.pro", Bytes(600, 1));
    hub_.messages.clear();
    skin::testing::answerNextFileDialog(QString::fromStdString((root_ / "bad.pro").string()));
    ASSERT_TRUE(click(kKb, kKey, "import"));
    // Cancelling the dialog adds no message, so a single message_text_9 is expected.
    skin::testing::answerNextFileDialog(std::nullopt);
    ASSERT_TRUE(click(kKb, kKey, "import"));
    EXPECT_EQ(hub_.messages, QStringList{"message_text_9"});
    EXPECT_EQ(body(kKb, kKey, "k0"), keysIn);

    // Export writes the selected file's body with the device code.
    skin::testing::answerNextFileDialog(QString::fromStdString((root_ / "out.pro").string()));
    ASSERT_TRUE(click(kKb, kKey, "export"));
    // The exported file matches the stored file byte for byte, header included.
    EXPECT_EQ(readAll(root_ / "out.pro"), readAll(file(kKb, kKey, "k0")));
}

TEST_F(ProfileOpsTest, LinksOfTheSelectedEntry) {
    seed(kMs, kDev, {"a", "b"});
    select(kMs, kDev, 0);
    auto* check = window_.find<skin::Option>(memberControl(kMs, kDev, "link_check"));
    auto* panel = control(kMs, kDev, "link_name_hor");
    const QString game = QString::fromStdString((root_ / "Games" / "game.bin").string());
    // The dialog offers existing files only; the second differs by case alone.
    fs::create_directories(root_ / "Games");
    writeAll(root_ / "Games" / "game.bin", {1});
    writeAll(root_ / "Games" / "GAME.BIN", {1});

    skin::testing::answerNextFileDialog(game);
    ASSERT_TRUE(skin::testing::click(window_, memberControl(kMs, kDev, "link_btn")));
    // Linking stores flag "1" and the full path at the entry's position, and shows only the file
    // name.
    EXPECT_EQ(cat(kMs, "PROFILELIKEDEVICEEXE", "0"), "1");
    EXPECT_EQ(cat(kMs, "DEVICEPROCESS", "0"), game.toStdString());
    EXPECT_EQ(control(kMs, kDev, "link_edit")->text(), "game.bin");
    EXPECT_TRUE(check->isSelected());
    EXPECT_TRUE(panel->isVisible());

    // The same program again (other case): refused and the entry's link removed.
    skin::testing::answerNextFileDialog(QString::fromStdString((root_ / "Games" / "GAME.BIN").string()));
    ASSERT_TRUE(skin::testing::click(window_, memberControl(kMs, kDev, "link_btn")));
    EXPECT_EQ(hub_.messages, QStringList{"message_text_13"});
    EXPECT_EQ(cat(kMs, "PROFILELIKEDEVICEEXE", "0"), "0");
    EXPECT_EQ(cat(kMs, "DEVICEPROCESS", "0"), "");
    EXPECT_FALSE(check->isSelected());
    EXPECT_TRUE(panel->isVisible()); // mouse device: shown, blank after unchecking

    // Ticking the box and cancelling the dialog: removed, the mouse device panel hidden.
    skin::testing::answerNextFileDialog(std::nullopt);
    ASSERT_TRUE(skin::testing::click(window_, memberControl(kMs, kDev, "link_check")));
    skin::testing::processEvents();
    EXPECT_FALSE(check->isSelected());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(cat(kMs, "PROFILELIKEDEVICEEXE", "0"), "0");

    // A flag of 2 shows as linked; a Windows path shows its file name after the backslash.
    os::writeProfileString(cataloguePath(kMs), "PROFILELIKEDEVICEEXE", "1", "2");
    os::writeProfileString(cataloguePath(kMs), "DEVICEPROCESS", "1", "C:\\Games\\Old.exe");
    select(kMs, kDev, 1);
    EXPECT_TRUE(check->isSelected());
    EXPECT_EQ(control(kMs, kDev, "link_edit")->text(), "Old.exe");
    // The remove button: unlinked, panel shown.
    ASSERT_TRUE(skin::testing::click(window_, QStringLiteral("ms_device_cancle_link_btn")));
    EXPECT_EQ(cat(kMs, "PROFILELIKEDEVICEEXE", "1"), "0");
    EXPECT_FALSE(check->isSelected());
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(ProfileOpsTest, StartShowsTheStoredSelectionsSilently) {
    // The stored selections are 1 and 2, and the combos must come up on them without user action.
    seed(kMs, kDev, {"a", "b"}, 1);
    seed(kKb, kLed, {"x", "y", "z"}, 2);
    os::writeProfileString(cataloguePath(kKb), "PROFILELIKEDENGEXE", "2", "1");
    os::writeProfileString(cataloguePath(kKb), "DENGPROCESS", "2", "/usr/games/z");
    // The recorder is cleared so only events raised by ShowStoredSelections are counted.
    window_.recorder.clear();
    ShowStoredSelections(hub_);
    skin::testing::processEvents();
    EXPECT_EQ(combo(kMs, kDev).currentSel(), 1);
    EXPECT_EQ(combo(kKb, kLed).currentSel(), 2);
    EXPECT_EQ(control(kKb, kLed, "name_edit")->text(), "z");
    EXPECT_EQ(control(kKb, kLed, "link_edit")->text(), "z");
    // Entry b was seeded with byte 0 = 2 and entry z with byte 0 = 3. These checks show that both
    // bodies reached the live records.
    EXPECT_EQ(keys::keyBlock(kMs, 0).bytes[0], 2); // loaded into the live records
    EXPECT_EQ(lighting::profileLightingRecord(kKb).bytes[0], 3);
    // No itemselect or selectchanged events and no pending sends: showing the stored selection
    // only loads it.
    EXPECT_TRUE(window_.recorder.events({"itemselect", "selectchanged"}).empty());
    EXPECT_TRUE(hub_.pending.isEmpty()); // nothing sent
}

// Selections send the member's records: the mouse device profile as the 54 settings bytes
// (command 6 at address 0) and the key block (command 9), the mouse key profile as the key block.
TEST_F(ProfileOpsTest, SelectionsSendTheProfileToTheDevice) {
    testing::Devsim sim({"--device", "mouse"});
    ASSERT_TRUE(sim.ready());
    // HID enumeration is limited to the simulator's directory, so the channel can only open the
    // emulated mouse.
    hid::setRoots(hid::virtualOnly(sim.dir().string()));
    ASSERT_TRUE(test::openOnEmulator(hub_.channel(kMs), 0x7643));

    seed(kMs, kDev, {"a", "b"});
    seed(kMs, kKey, {"k"});
    Bytes dev(bodySize(kMs, kDev), 0);
    ASSERT_EQ(ReadProfileFile(defaultProfilePath(kMs, kDev), dev), kProfileRead);
    // The first 126 bytes get the pattern 0, 1, …, 125, so the key block sent in frames can be
    // matched exactly.
    for (std::size_t i = 0; i < 126; ++i) dev[i] = static_cast<std::uint8_t>(i);
    dev[512 + 15] = 0x20; // DPI level 1
    WriteProfileFile(file(kMs, kDev, "b"), dev, deviceCode(kMs));

    // Frames already present are skipped, so only frames caused by the selection are examined.
    const std::size_t before = sim.frames("mouse").size();
    select(kMs, kDev, 1);
    const auto frames = sim.frames("mouse");
    ASSERT_GT(frames.size(), before);
    bool settings = false;
    std::vector<std::uint8_t> keyBytes;
    for (std::size_t i = before; i < frames.size(); ++i) {
        const auto& f = frames[i].out;
        // Frame layout as read here: byte 3 is the command, byte 4 the payload length, bytes 5 and
        // 6 the address, and the payload starts at byte 8. Settings are command 6 with length 54
        // at address 0.
        if (f[3] == 0x06 && f[4] == 54 && f[5] == 0 && f[6] == 0)
            settings = f[8 + 15] == 0x20 &&
                       std::equal(mouse::liveMouseSettings().bytes.begin(), mouse::liveMouseSettings().bytes.end(), f.begin() + 8);
        // Command 9 payloads are concatenated using each frame's own length byte, so the whole
        // block can be compared across frames.
        if (f[3] == 0x09) keyBytes.insert(keyBytes.end(), f.begin() + 8, f.begin() + 8 + f[4]);
    }
    EXPECT_TRUE(settings);
    EXPECT_EQ(keyBytes, Bytes(dev.begin(), dev.begin() + 126));
    EXPECT_TRUE(hub_.pending.contains("ms")); // the write-back follows with the whole record

    // The mouse arrives again while the combo already shows its profile: applied once more.
    const std::size_t again = sim.frames("mouse").size();
    // The stored selection is set to 1, which the combo already shows, so the apply runs without
    // any change of selection.
    os::writeProfileString(cataloguePath(kMs), "PROFILEDEVICESELECT", "select", "1");
    EXPECT_TRUE(ApplyStoredDeviceProfile(hub_, kMs));
    skin::testing::processEvents();
    bool resent = false;
    const auto later = sim.frames("mouse");
    // Any command 6 frame after the apply counts as the settings being resent.
    for (std::size_t i = again; i < later.size(); ++i) resent = resent || later[i].out[3] == 0x06;
    EXPECT_TRUE(resent);
}

} // namespace
} // namespace kavrel::profiles

namespace kavrel::profiles {
namespace {

// Each member's selection: the key kinds write the profile's key block (command 9, after begin),
// the lighting kinds and the device kinds mark their device for the write-back of the record.
TEST_F(ProfileOpsTest, EachMemberAppliesItsKind) {
    // All three devices are emulated, so every member has a device to receive frames.
    testing::Devsim sim({"--device", "mouse", "--device", "keyboard", "--device", "pad"});
    ASSERT_TRUE(sim.ready());
    hid::setRoots(hid::virtualOnly(sim.dir().string()));
    ASSERT_TRUE(test::openOnEmulator(hub_.channel(kKb), 0x6556));
    ASSERT_TRUE(test::openOnEmulator(hub_.channel(kMs), 0x7643));
    ASSERT_TRUE(test::openOnEmulator(hub_.channel(DeviceKind::Pad), 0x5004));

    const struct {
        DeviceKind d;
        ProfileKind k;
        const char* device; // the emulator's name
        bool keyBlock;      // command 9 frames carry the profile's key block
        // The hub's pending key expected after the selection, or nullptr when nothing may be
        // marked.
        const char* pending;
    } members[] = {
        {kKb, kKey, "keyboard", true, nullptr},   {kKb, kLed, "keyboard", false, "kb"},
        {kKb, kDev, "keyboard", true, "kb"},      {kMs, kKey, "mouse", true, nullptr},
        {kMs, kLed, "mouse", false, "ms"},        {kMs, kDev, "mouse", true, "ms"},
        {DeviceKind::Pad, kLed, "pad", false, "mp"},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(profileComboName(m.d, m.k));
        seed(m.d, m.k, {"a", "b"});
        Bytes b(bodySize(m.d, m.k), 0);
        ASSERT_EQ(ReadProfileFile(defaultProfilePath(m.d, m.k), b), kProfileRead);
        if (m.keyBlock)
            for (std::size_t i = 0; i < 126; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i % 64);
        WriteProfileFile(file(m.d, m.k, "b"), b, deviceCode(m.d));
        // Pending marks are cleared for each member so an earlier member's mark cannot satisfy the
        // check.
        hub_.pending.clear();
        const std::size_t before = sim.frames(m.device).size();
        select(m.d, m.k, 1);
        Bytes keyBytes;
        const auto frames = sim.frames(m.device);
        for (std::size_t i = before; i < frames.size(); ++i)
            if (frames[i].out[3] == 0x09) keyBytes.insert(keyBytes.end(), frames[i].out.begin() + 8, frames[i].out.begin() + 8 + frames[i].out[4]);
        if (m.keyBlock) {
            // More than 126 bytes may arrive, so only the first 126 are compared with the file.
            ASSERT_GE(keyBytes.size(), 126u);
            EXPECT_TRUE(std::equal(b.begin(), b.begin() + 126, keyBytes.begin()));
        } else {
            // Lighting members must send no command 9 frames at all.
            EXPECT_TRUE(keyBytes.empty());
        }
        if (m.pending) EXPECT_TRUE(hub_.pending.contains(m.pending));
        else EXPECT_TRUE(hub_.pending.isEmpty());
    }
}

} // namespace
} // namespace kavrel::profiles
