/*
 * Fills the seven profile combos from each device's catalogue in a temporary home and checks what
 * gets listed and written. The cases are a first start, an existing catalogue, an unreadable
 * count, a broken factory file, hostile names and counts, and selecting the stored device profile
 * on detection. ProfileListTest builds a window with one combo per entry of profileListOrder.
 * fillAll runs FillDeviceProfileLists per device, and its callback collects message keys instead
 * of showing boxes. The tests compare combo texts, catalogue text and the set of files under the
 * temporary root.
 */
#include <QDir>
#include <QStringList>
#include <QTimer>

#include "kavrel/os/ini.h"
#include "kavrel/profiles/factory.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_list.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/testing.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/msg_wnd.h"
#include "temp_home.h"

namespace kavrel::profiles {
namespace {

using test::TempHome;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Only records notifications, so no profile operation reacts to a selection; the last test reads
// the recorder to count the itemselect events a detection raises.
class ListWindow : public skin::Window {
public:
    void notify(const skin::Notification& n) override { recorder.record(n); }
    skin::testing::Recorder recorder;
};

class ProfileListTest : public TempHome {
protected:
    // Combos need a Qt application, and one is ensured once for the whole suite.
    static void SetUpTestSuite() { skin::testing::ensureApp(); }

    void SetUp() override {
        // TempHome::SetUp runs first so that root_ exists before the layout file is written into
        // it.
        TempHome::SetUp();
        // A window holding the seven profile combos, as the main window's pages do.
        std::string layout = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Window size=\"400,400\">\n"
                             "<VerticalLayout name=\"root\">\n";
        for (const auto& l : profileListOrder())
            layout += "<Combo name=\"" + profileComboName(l.device, l.kind) + "\" height=\"28\"/>\n";
        layout += "</VerticalLayout>\n</Window>\n";
        writeText(root_ / "lists.xml", layout);
        ASSERT_TRUE(window_.create(QString::fromStdString((root_ / "lists.xml").string())));
    }

    static void writeText(const fs::path& p, const std::string& text) {
        writeAll(p, Bytes(text.begin(), text.end()));
    }
    static std::string readText(const fs::path& p) {
        const Bytes b = readAll(p);
        return std::string(b.begin(), b.end());
    }

    // Looks the combo up by the name the layout gave it, and the layout has one combo for every
    // pair in profileListOrder.
    skin::Combo& combo(DeviceKind d, ProfileKind k) {
        auto* c = window_.find<skin::Combo>(QString::fromStdString(profileComboName(d, k)));
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // Besides collecting texts, this checks that each item's user data equals its text and that
    // its height is kProfileItemHeight, so every listing test also checks how items are built.
    QStringList texts(DeviceKind d, ProfileKind k) {
        QStringList out;
        auto& c = combo(d, k);
        for (int i = 0; i < c.count(); ++i) {
            EXPECT_EQ(c.itemAt(i)->text(), c.itemAt(i)->userData());
            EXPECT_EQ(c.itemAt(i)->fixedHeight(), kProfileItemHeight);
            out << c.itemAt(i)->text();
        }
        return out;
    }
    // The start-up sequence: each device's lists in order, a failure skipping only that device.
    void fillAll() {
        // The callback stands in for the message box: each key is appended to messages_, so an
        // empty list means no device failed.
        for (DeviceKind d : kAllDevices) FillDeviceProfileLists(window_, d, [this](const QString& key) {
            messages_ << key;
        });
    }
    // Each device's folder is named by its prefix under the data folder, and its catalogue file
    // sits in it.
    fs::path deviceDir(DeviceKind d) const { return dataFolder() / std::string(devicePrefix(d)); }
    std::string catalogue(DeviceKind d) const { return readText(deviceDir(d) / std::string(catalogueFileName(d))); }

    // The exact text a first run writes for one kind: CRLF lines with the sections count, link,
    // name and select, holding one profile named profile1, unlinked and selected at 0.
    static std::string firstRunSections(ProfileKind k) {
        const auto s = catalogueSections(k);
        return "[" + std::string(s.count) + "]\r\ncount=1\r\n[" + std::string(s.link) + "]\r\n0=0\r\n[" +
               std::string(s.name) + "]\r\n0=profile1\r\n[" + std::string(s.select) + "]\r\nselect=0\r\n";
    }

    ListWindow window_;
    QStringList messages_;
};

TEST_F(ProfileListTest, FirstStartCreatesOneProfileOfEveryKind) {
    fillAll();
    EXPECT_TRUE(messages_.isEmpty());
    for (const auto& l : profileListOrder()) {
        SCOPED_TRACE(profileComboName(l.device, l.kind));
        EXPECT_EQ(texts(l.device, l.kind), QStringList{"profile1"});
        // Filling leaves no item selected (-1); the empty itemselect record at the end of the test
        // confirms that no selection was raised.
        EXPECT_EQ(combo(l.device, l.kind).currentSel(), -1);
        // The file is the factory body behind a fresh header.
        const Bytes file = readAll(deviceDir(l.device) / ("profile1" + std::string(kindExtension(l.kind))));
        // The 16-byte header is 0xAA 0x55, two zeros, the device code at offset 4 and eleven more
        // zeros; the Rgb factory body follows it.
        Bytes expected = {0xAA, 0x55, 0, 0, static_cast<std::uint8_t>(deviceCode(l.device)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const Bytes body = factoryProfileBody(l.device, l.kind, lighting::KeyboardVariant::Rgb);
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(file, expected);
    }
    // The keyboard and mouse catalogues hold device, lighting and key sections in that order, and
    // the pad catalogue holds lighting only.
    const std::string twoDeviceCatalogue = firstRunSections(ProfileKind::Device) +
                                           firstRunSections(ProfileKind::Lighting) + firstRunSections(ProfileKind::Key);
    EXPECT_EQ(catalogue(DeviceKind::Keyboard), twoDeviceCatalogue);
    EXPECT_EQ(catalogue(DeviceKind::Mouse), twoDeviceCatalogue);
    EXPECT_EQ(catalogue(DeviceKind::Pad), firstRunSections(ProfileKind::Lighting));
    // Nothing else was written into the data folder.
    std::vector<std::string> expectedFiles;
    // The pad gets only a .led file, matching its lighting-only catalogue.
    for (const auto& [d, names] :
         {std::pair{DeviceKind::Keyboard, std::vector<std::string>{"kbProfile.ini", "profile1.config", "profile1.led",
                                                                    "profile1.pro"}},
          std::pair{DeviceKind::Mouse, std::vector<std::string>{"msProfile.ini", "profile1.config", "profile1.led",
                                                                 "profile1.pro"}},
          std::pair{DeviceKind::Pad, std::vector<std::string>{"mpProfile.ini", "profile1.led"}}})
        for (const auto& n : names) expectedFiles.push_back(fs::relative(deviceDir(d) / n, root_).string());
    expectedFiles.push_back("lists.xml"); // the test's own layout
    std::sort(expectedFiles.begin(), expectedFiles.end());
    // Comparing against the sorted list of every path relative to root_ catches any stray file as
    // well as a missing one.
    EXPECT_EQ(allFiles(), expectedFiles);
    // No list raised a selection.
    EXPECT_TRUE(window_.recorder.events({"itemselect"}).empty());
}

TEST_F(ProfileListTest, ExistingCatalogueIsListedAsItStands) {
    const fs::path kb = cataloguePath(DeviceKind::Keyboard);
    // Counts are read leniently. "3" with no name 2 lists the missing name as "0", a negative
    // count lists nothing, and "2xyz" is read by its leading digits as 2.
    const struct {
        ProfileKind kind;
        const char* count;
        QStringList expected;
    } cases[] = {
        {ProfileKind::Device, "3", {"a", "b", "0"}}, // no name "2": it reads as "0"
        {ProfileKind::Lighting, "-2", {}},           // negative: nothing listed, nothing created
        {ProfileKind::Key, "2xyz", {"a", "b"}},
    };
    for (const auto& c : cases) {
        const auto s = catalogueSections(c.kind);
        os::writeProfileString(kb, s.count, "count", c.count);
        os::writeProfileString(kb, s.name, "0", "a");
        os::writeProfileString(kb, s.name, "1", "b");
    }
    const std::string before = catalogue(DeviceKind::Keyboard);
    fillAll();
    for (const auto& c : cases) EXPECT_EQ(texts(DeviceKind::Keyboard, c.kind), c.expected) << c.count;
    // The catalogue text is unchanged and no profile1.led is created, so a negative count is not
    // handled like the unreadable "abc" in the next test.
    EXPECT_EQ(catalogue(DeviceKind::Keyboard), before);
    EXPECT_FALSE(fs::exists(deviceDir(DeviceKind::Keyboard) / "profile1.led"));
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(ProfileListTest, UnreadableCountCreatesTheFirstProfileOverTheOldKeys) {
    const fs::path ms = cataloguePath(DeviceKind::Mouse);
    // The mouse's lighting sections are the DENG ones; the count holds no digits at all.
    os::writeProfileString(ms, "PROFILEDENGCOUNT", "count", "abc");
    os::writeProfileString(ms, "PROFILEDENGNAME", "0", "old");
    os::writeProfileString(ms, "PROFILEDENGNAME", "1", "kept");
    os::writeProfileString(ms, "PROFILEDENGSELECT", "select", "1");
    os::writeProfileString(ms, "PROFILELIKEDENGEXE", "0", "1");
    os::writeProfileString(ms, "DENGPROCESS", "0", "/usr/bin/game");
    fillAll();
    EXPECT_EQ(texts(DeviceKind::Mouse, ProfileKind::Lighting), QStringList{"profile1"});
    // Only the first slot is rewritten: count 1, name 0 becomes profile1, select 0 and link 0
    // cleared, while name 1 and the process path stay as they were.
    EXPECT_EQ(os::readProfileString(ms, "PROFILEDENGCOUNT", "count"), "1");
    EXPECT_EQ(os::readProfileString(ms, "PROFILEDENGNAME", "0"), "profile1");
    EXPECT_EQ(os::readProfileString(ms, "PROFILEDENGNAME", "1"), "kept");
    EXPECT_EQ(os::readProfileString(ms, "PROFILEDENGSELECT", "select"), "0");
    EXPECT_EQ(os::readProfileString(ms, "PROFILELIKEDENGEXE", "0"), "0");
    EXPECT_EQ(os::readProfileString(ms, "DENGPROCESS", "0"), "/usr/bin/game");
}

// A broken factory file stops that device's start-up lists only.
TEST_F(ProfileListTest, BadDefaultFileSkipsTheRestOfThatDevice) {
    // A missing default gives message_text_8; a present file whose first two header bytes are 0x55
    // 0xAA instead of 0xAA 0x55 gives message_text_9.
    const struct {
        const char* what;
        std::optional<Bytes> defaultFile; // nullopt: missing
        const char* message;
    } cases[] = {
        {"missing", std::nullopt, "message_text_8"},
        {"malformed", Bytes{0x55, 0xAA, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "message_text_9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown then SetUp gives each case a fresh home and window, since the first case
        // already filled the other devices' lists and files.
        TearDown();
        SetUp();
        // A program folder holding the factory files, the keyboard's device default replaced.
        const fs::path program = root_ / "program";
        fs::create_directories(program);
        // Every factory file is copied from the build's bin folder first, then only the keyboard
        // device default is removed or replaced.
        for (const auto& f : defaultProfileFiles())
            fs::copy_file(fs::path(KAVREL_BINARY_DIR) / "bin" / std::string(f.name), program / std::string(f.name));
        fs::remove(program / "kbdevicedefault.config");
        if (c.defaultFile) writeAll(program / "kbdevicedefault.config", *c.defaultFile);
        os::setProgramFolder(program);

        fillAll();
        EXPECT_EQ(messages_, QStringList{c.message});
        // The keyboard's lists stay empty and no keyboard catalogue is written, even though only
        // its device default is bad, while the other devices still get profile1.
        for (ProfileKind k : kAllKinds) EXPECT_EQ(combo(DeviceKind::Keyboard, k).count(), 0);
        EXPECT_FALSE(fs::exists(cataloguePath(DeviceKind::Keyboard)));
        for (const auto& l : profileListOrder())
            if (l.device != DeviceKind::Keyboard) {
                EXPECT_EQ(texts(l.device, l.kind), QStringList{"profile1"});
            }
        messages_.clear();
    }
}

TEST_F(ProfileListTest, FailedFirstRunShowsTheProgramMessageBox) {
    // The real skin and the English language are loaded so the box shows the translated text.
    ASSERT_TRUE(skin::testing::ensureSkin(KAVREL_SOURCE_DIR "/skin"));
    ASSERT_TRUE(skin::switchLanguage("en", "lan_en.xml"));
    fs::create_directories(root_ / "empty");
    os::setProgramFolder(root_ / "empty");
    QStringList shown;
    QTimer answer;
    // Without a callback the fill shows a modal box; the timer polls every 20 ms for the active
    // box, records its text and clicks confirm so the call can return.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (ui::CMsgWnd* box = ui::CMsgWnd::activeWindow()) {
            shown << box->find("MessageText")->displayText();
            skin::testing::click(*box, "confirm_btn");
        }
    });
    answer.start(20);
    // An empty program folder holds no factory file, so the mouse fill fails.
    EXPECT_FALSE(FillDeviceProfileLists(window_, DeviceKind::Mouse));
    answer.stop();
    EXPECT_EQ(shown, QStringList{"The profile file could not be found."});
    EXPECT_EQ(combo(DeviceKind::Mouse, ProfileKind::Device).count(), 0);
    EXPECT_FALSE(fs::exists(cataloguePath(DeviceKind::Mouse)));
}

TEST_F(ProfileListTest, DefaultFilesAreFoundWhateverTheirCaseAndVariant) {
    const fs::path program = root_ / "program";
    fs::create_directories(program);
    for (const auto& f : defaultProfileFiles()) {
        // The copies are named in upper case, so the lookup has to ignore case.
        QString upper = QString::fromLatin1(f.name.data(), static_cast<int>(f.name.size())).toUpper();
        fs::copy_file(fs::path(KAVREL_BINARY_DIR) / "bin" / std::string(f.name), program / upper.toStdString());
    }
    os::setProgramFolder(program);
    // With the single-colour variant set, the keyboard lighting body must match that variant's
    // factory body and differ from the Rgb one.
    lighting::setKeyboardVariant(lighting::KeyboardVariant::SingleColour);
    fillAll();
    EXPECT_TRUE(messages_.isEmpty());
    Bytes body(bodySize(DeviceKind::Keyboard, ProfileKind::Lighting), 0);
    ASSERT_EQ(ReadProfileFile(deviceDir(DeviceKind::Keyboard) / "profile1.led", body), kProfileRead);
    EXPECT_EQ(body, factoryProfileBody(DeviceKind::Keyboard, ProfileKind::Lighting,
                                       lighting::KeyboardVariant::SingleColour));
    EXPECT_NE(body, factoryProfileBody(DeviceKind::Keyboard, ProfileKind::Lighting, lighting::KeyboardVariant::Rgb));
}

TEST_F(ProfileListTest, HostileCataloguesStayInsideTheDeviceFolder) {
    const fs::path ms = cataloguePath(DeviceKind::Mouse);
    // 10000 names cycle through six forms, so position i holds names[i % 6].
    std::string hostile = "[PROFILEDEVICECOUNT]\r\ncount=10000\r\n[PROFILEDEVICENAME]\r\n";
    for (int i = 0; i < 10000; ++i) {
        const char* names[] = {"../../x", "/etc/passwd", "..", "a/b", "sub\\dir", "ok"};
        hostile += std::to_string(i) + "=" + names[i % 6] + "\r\n";
    }
    hostile += "[PROFILEDEVICESELECT]\r\nselect=0\r\n";
    // The lighting names are control bytes and invalid UTF-8; the explicit length of 17 keeps the
    // embedded NUL bytes in the string.
    hostile += "[PROFILEDENGCOUNT]\r\ncount=2\r\n[PROFILEDENGNAME]\r\n0=\x01\x02\xff\xfe\r\n1=";
    hostile += std::string("\x00\x80\xc3\x28garbage\x1b[31m", 17) + "\r\n";
    // A key count far beyond int range; like the 10000 device count it lists at most
    // kMaxListedProfiles.
    hostile += "[PROFILECOUNT]\r\ncount=99999999999\r\n";
    writeText(ms, hostile);
    // A garbage pad catalogue: no sections at all.
    Bytes garbage(4096);
    // i*131+7 truncated to a byte fills 4096 bytes with no section header, and the pad then falls
    // back to a first run with profile1.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    writeAll(cataloguePath(DeviceKind::Pad), garbage);
    const auto before = allFiles();

    fillAll();
    // Names are listed as they stand, for example "../../x" first.
    EXPECT_EQ(combo(DeviceKind::Mouse, ProfileKind::Device).count(), kMaxListedProfiles);
    EXPECT_EQ(combo(DeviceKind::Mouse, ProfileKind::Device).itemAt(0)->text(), "../../x");
    EXPECT_EQ(combo(DeviceKind::Mouse, ProfileKind::Lighting).count(), 2);
    EXPECT_EQ(combo(DeviceKind::Mouse, ProfileKind::Key).count(), kMaxListedProfiles);
    EXPECT_EQ(texts(DeviceKind::Pad, ProfileKind::Lighting), QStringList{"profile1"});

    // Selecting, loading and saving through those names touches nothing outside the folder.
    for (int position : {0, 1, 2, 3, 4}) {
        os::writeProfileString(ms, "PROFILEDEVICESELECT", "select", std::to_string(position));
        EXPECT_EQ(LoadProfile(DeviceKind::Mouse, ProfileKind::Device, position), kProfileMissing);
        EXPECT_FALSE(SaveSelectedProfile(DeviceKind::Mouse, ProfileKind::Device));
    }
    for (int position : {0, 1}) {
        os::writeProfileString(ms, "PROFILEDENGSELECT", "select", std::to_string(position));
        EXPECT_FALSE(SaveSelectedProfile(DeviceKind::Mouse, ProfileKind::Lighting));
    }
    // set_difference needs both lists sorted, and allFiles returns them sorted, as the first
    // test's comparison with a sorted list shows.
    auto after = allFiles();
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    for (const auto& f : added) {
        bool inDeviceFolder = false;
        for (DeviceKind d : kAllDevices)
            inDeviceFolder = inDeviceFolder || f.rfind(fs::relative(deviceDir(d), root_).string() + "/", 0) == 0;
        EXPECT_TRUE(inDeviceFolder) << f;
    }
    // The one safe name, "ok" at position 5, is saved beside the catalogue.
    os::writeProfileString(ms, "PROFILEDEVICESELECT", "select", "5");
    // Position 5 holds "ok" (5 % 6 = 5), the one form that saves, and it lands beside the
    // catalogue.
    EXPECT_TRUE(SaveSelectedProfile(DeviceKind::Mouse, ProfileKind::Device));
    EXPECT_TRUE(fs::exists(deviceDir(DeviceKind::Mouse) / "ok.config"));
}

// Without the profile operations on the window, a detection raises "itemselect" only when the
// selection changes; the mouse and the keyboard alike.
TEST_F(ProfileListTest, DetectionSelectsTheStoredDeviceProfileOnce) {
    fillAll();
    for (DeviceKind d : {DeviceKind::Mouse, DeviceKind::Keyboard}) {
        SCOPED_TRACE(devicePrefix(d));
        const fs::path catalogue = cataloguePath(d);
        // A second device profile is added and the combo refilled, so it lists two items and
        // select=1 is in range.
        os::writeProfileString(catalogue, "PROFILEDEVICECOUNT", "count", "2");
        os::writeProfileString(catalogue, "PROFILEDEVICENAME", "1", "second");
        auto& c = combo(d, ProfileKind::Device);
        c.removeAll();
        ASSERT_TRUE(FillProfileList(d, ProfileKind::Device, c, {}));
        os::writeProfileString(catalogue, "PROFILEDEVICESELECT", "select", "1");
        // Clearing the recorder leaves only the detection's own events to count.
        window_.recorder.clear();

        EXPECT_TRUE(selectStoredDeviceProfile(window_, d));
        EXPECT_EQ(c.currentSel(), 1);
        // The second call still returns true but raises nothing, because item 1 is already
        // selected.
        EXPECT_TRUE(selectStoredDeviceProfile(window_, d)); // already selected: nothing raised
        const auto events = window_.recorder.events({"itemselect"});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].sender, QString::fromStdString(profileComboName(d, ProfileKind::Device)));
        EXPECT_EQ(events[0].wParam, 1);

        // select=7 is beyond the two items, so detection returns false and the selection stays at
        // 1.
        os::writeProfileString(catalogue, "PROFILEDEVICESELECT", "select", "7");
        EXPECT_FALSE(selectStoredDeviceProfile(window_, d));
        EXPECT_EQ(c.currentSel(), 1);
    }
}

} // namespace
} // namespace kavrel::profiles
