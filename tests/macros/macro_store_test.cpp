/*
 * Tests the per-device macro store and the key-block fixups that follow a deletion. The store
 * keeps an index file (msMacro.ini for the mouse, kbMacro.ini for the keyboard) listing macro
 * names, plus one .mac file per saved macro. Most tests build a store with storeWith, which writes
 * the index as the program does and then reloads it. They then compare exact file bytes after add,
 * save, rename, remove, export and import. Other cases feed damaged or hostile files and check
 * that the store caps what it reads, refuses unsafe names and leaves unrelated files on disk.
 */
#include "kavrel/macros/key_fixups.h"
#include "kavrel/macros/macro_store.h"
#include "kavrel/os/ini.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "temp_dir.h"

namespace kavrel::macros {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// Builds one key action. A press ORs kPressBit into the Key class, so the saved kind reads 138 for
// a press and 10 for a release, as the expected bytes in SaveAndLoadExactBytes show.
MacroAction key(std::uint8_t usage, bool press, unsigned delay, const char* text) {
    MacroAction a;
    a.kind = std::uint8_t(ActionClass::Key | (press ? kPressBit : 0));
    a.code = usage;
    a.isDown = press;
    a.text = text;
    a.setDelay(delay);
    return a;
}

// A store holding the given names in its index (files written as the program writes them).
MacroStore storeWith(const TempDir& dir, DeviceKind device, std::initializer_list<const char*> names) {
    MacroStore s(dir.path(), device);
    std::size_t i = 0;
    for (const char* n : names) {
        os::writeProfileString(s.indexPath(), "MACRONAME", std::to_string(i++), n);
    }
    os::writeProfileString(s.indexPath(), "MACROCOUNT", "count", std::to_string(names.size()));
    // reload makes the store pick up the names that were written straight into its index.
    s.reload();
    return s;
}

TEST(MacroStore, DefaultNames) {
    TempDir dir;
    // An empty folder starts at name_1.
    EXPECT_EQ(MacroStore(dir.path(), DeviceKind::Mouse).defaultName(), "name_1");
    MacroStore s = storeWith(dir, DeviceKind::Mouse, {"name_1", "name_3"});
    // name_2 is free here yet not chosen, so the default is not simply the lowest free number.
    EXPECT_EQ(s.defaultName(), "name_4");
    // Compared without case; a file left on disk under a free name is not taken over.
    MacroStore k = storeWith(dir, DeviceKind::Mouse, {"NAME_2"});
    writeBytes(dir / "name_3.mac", "[MACROACTIONCOUNT]\r\ncount=0\r\n");
    EXPECT_EQ(k.defaultName(), "name_4");
}

TEST(MacroStore, AddWritesCountAndNameKeyByKey) {
    TempDir dir;
    MacroStore s(dir.path(), DeviceKind::Keyboard);
    std::string added;
    // add reports the name it chose through the optional pointer.
    ASSERT_EQ(s.add(&added), StoreStatus::Ok);
    ASSERT_EQ(s.add(), StoreStatus::Ok);
    EXPECT_EQ(added, "name_1");
    // The index is written section by section with CRLF line ends, and adding touches only the
    // index.
    EXPECT_EQ(readBytes(dir / "kbMacro.ini"), "[MACROCOUNT]\r\ncount=2\r\n[MACRONAME]\r\n0=name_1\r\n1=name_2\r\n");
    EXPECT_FALSE(fs::exists(dir / "name_1.mac")); // created by the first save
    // A macro that was added but never saved loads as an empty action list.
    EXPECT_EQ(s.load(0).actions.size(), 0u);
}

TEST(MacroStore, SaveAndLoadExactBytes) {
    TempDir dir;
    MacroStore s(dir.path(), DeviceKind::Mouse);
    ASSERT_EQ(s.add(), StoreStatus::Ok);
    std::vector<MacroAction> actions = {key(4, true, 50, "keyboard_key_A"), key(4, false, 0, "keyboard_key_A")};
    ASSERT_EQ(s.save(0, actions), StoreStatus::Ok);
    // A saved file holds the action count, the macro's own name under MACROSELECTNAME, and one
    // numbered record per action.
    EXPECT_EQ(readBytes(dir / "name_1.mac"),
              "[MACROACTIONCOUNT]\r\ncount=2\r\n[MACROSELECTNAME]\r\nname=name_1\r\n[MACROACTION]\r\n"
              "0=50,0,138,4,1,keyboard_key_A\r\n1=0,0,10,4,0,keyboard_key_A\r\n");
    EXPECT_EQ(s.load(0).actions, actions);
    // A fresh store on the same folder reads the same actions, so the result does not depend on
    // anything held in memory by s.
    EXPECT_EQ(MacroStore(dir.path(), DeviceKind::Mouse).load(0).actions, actions);
}

TEST(MacroStore, RenameRules) {
    TempDir dir;
    MacroStore s = storeWith(dir, DeviceKind::Mouse, {"name_1", "Fire"});
    std::vector<MacroAction> actions = {key(5, true, 10, "keyboard_key_B")};
    ASSERT_EQ(s.save(0, actions), StoreStatus::Ok);
    // Renaming to the same name in a different case is reported as Unchanged, while matching
    // another listed name in any case is a duplicate.
    EXPECT_EQ(s.rename(0, "NAME_1", actions), StoreStatus::Unchanged);
    EXPECT_EQ(s.rename(0, "fIRE", actions), StoreStatus::DuplicateName);
    for (const char* bad : {"", "a/b", "../up", ".hidden", " pad", "pad ", "x:y", "tab\tin", "q?", "\xff\xfe"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(s.rename(0, bad, actions), StoreStatus::UnsafeName);
    }
    // Refused renames leave the stored name as it was.
    EXPECT_EQ(s.name(0), "name_1");
    EXPECT_EQ(messageKeyOf(StoreStatus::UnsafeName), "macro_name_invalid");

    // A valid rename removes the old file, writes the new file's MACROSELECTNAME and updates the
    // index entry, keeping the actions.
    ASSERT_EQ(s.rename(0, "Rapid fire", actions), StoreStatus::Ok);
    EXPECT_FALSE(fs::exists(dir / "name_1.mac"));
    EXPECT_EQ(os::readProfileString(dir / "Rapid fire.mac", "MACROSELECTNAME", "name"), "Rapid fire");
    EXPECT_EQ(os::readProfileString(s.indexPath(), "MACRONAME", "0"), "Rapid fire");
    EXPECT_EQ(s.load(0).actions, actions);

    // A stray file under the new name is not overwritten.
    writeBytes(dir / "stray.mac", "keep me");
    // The clash is only with a file on disk, not with a listed name, yet the rename is still
    // refused.
    EXPECT_EQ(s.rename(1, "stray", actions), StoreStatus::DuplicateName);
    EXPECT_EQ(readBytes(dir / "stray.mac"), "keep me");
}

TEST(MacroStore, DeleteRewritesTheWholeIndex) {
    struct Case {
        DeviceKind device;
        const char* expected;
    };
    // The mouse index also carries pattern sections (CURSORCOUNT and CURSORNAME), which are
    // rebuilt with default names. The keyboard index has none.
    const Case cases[] = {
        {DeviceKind::Mouse, "[MACROCOUNT]\r\ncount=2\r\n[CURSORCOUNT]\r\ncount=4\r\n[CURSORNAME]\r\n0=name_1\r\n"
                            "1=name_2\r\n2=name_3\r\n3=name_4\r\n[MACRONAME]\r\n0=a\r\n1=c\r\n"},
        {DeviceKind::Keyboard, "[MACROCOUNT]\r\ncount=2\r\n[MACRONAME]\r\n0=a\r\n1=c\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MacroStore s = storeWith(dir, c.device, {"a", "b", "c"});
        // Hand-edited leftovers: renamed patterns, a stale name above the count.
        os::writeProfileString(s.indexPath(), "CURSORNAME", "0", "mine");
        os::writeProfileString(s.indexPath(), "MACRONAME", "7", "stale");
        // Saving b first gives it a file, so the removal must delete b.mac as well.
        ASSERT_EQ(s.save(1, {key(4, true, 0, "keyboard_key_A")}), StoreStatus::Ok);
        // Removal rewrites the index from scratch: the hand-edited pattern name is reset, the
        // stale key 7 is dropped and the remaining names are renumbered from 0.
        ASSERT_EQ(s.remove(1), StoreStatus::Ok);
        EXPECT_EQ(readBytes(s.indexPath()), c.expected);
        EXPECT_FALSE(fs::exists(dir / "b.mac"));
        EXPECT_EQ(s.names(), (std::vector<std::string>{"a", "c"}));
    }
}

TEST(MacroStore, DeletingTheLastMacroLeavesCountZero) {
    TempDir dir;
    MacroStore s = storeWith(dir, DeviceKind::Keyboard, {"only"});
    ASSERT_EQ(s.remove(0), StoreStatus::Ok);
    // With no names left, the MACRONAME section disappears but the count stays, set to zero.
    EXPECT_EQ(readBytes(s.indexPath()), "[MACROCOUNT]\r\ncount=0\r\n");
    EXPECT_EQ(s.count(), 0u);
    // Removing from an empty store reports NoMacro.
    EXPECT_EQ(s.remove(0), StoreStatus::NoMacro);
}

// Readers of the index (the download, another store) never find it missing or without names
// while macros are deleted and added.
TEST(MacroStore, IndexNeverMissingDuringDeletes) {
    TempDir dir;
    MacroStore s = storeWith(dir, DeviceKind::Mouse, {"keep"});
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            std::string name;
            // A read counts as torn when the index cannot be read, lacks key 0, or shows another
            // name under it.
            if (!os::findProfileString(s.indexPath(), "MACRONAME", "0", name) || name != "keep") ++torn;
        }
    });
    // Each round adds a second macro and removes it again, so the index changes twice per round
    // while the reader keeps polling.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(s.add(), StoreStatus::Ok);
        ASSERT_EQ(s.remove(1), StoreStatus::Ok);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(MacroStore, HostileIndexFiles) {
    {
        // A count far above the names present: the list holds the names there are.
        TempDir dir;
        writeBytes(dir / "msMacro.ini", "[MACROCOUNT]\r\ncount=2000000000\r\n[MACRONAME]\r\n0=a\r\n1=b\r\n");
        EXPECT_EQ(MacroStore(dir.path(), DeviceKind::Mouse).names(), (std::vector<std::string>{"a", "b"}));
    }
    {
        // 51 names and 51 files: 50 are listed, the 51st is refused and its file kept.
        TempDir dir;
        std::string index = "[MACROCOUNT]\r\ncount=51\r\n[MACRONAME]\r\n";
        for (int i = 0; i < 51; ++i) {
            index += std::to_string(i) + "=m" + std::to_string(i) + "\r\n";
            writeBytes(dir / ("m" + std::to_string(i) + ".mac"), "[MACROACTIONCOUNT]\r\ncount=0\r\n");
        }
        writeBytes(dir / "kbMacro.ini", index);
        MacroStore s(dir.path(), DeviceKind::Keyboard);
        // The listing is capped at 50 names even though the index claims 51.
        EXPECT_EQ(s.count(), 50u);
        EXPECT_EQ(s.add(), StoreStatus::Full);
        EXPECT_EQ(s.importFrom(dir / "m0.mac"), StoreStatus::Full);
        EXPECT_EQ(messageKeyOf(StoreStatus::Full), "message_text_17");
        // The refused add and import leave the index exactly as it was, byte for byte.
        EXPECT_EQ(readBytes(dir / "kbMacro.ini"), index);
        EXPECT_TRUE(fs::exists(dir / "m50.mac"));
    }
    {
        // A name that points outside the folder: listed, but its file is never read or removed.
        TempDir dir;
        fs::create_directory(dir / "ms");
        writeBytes(dir / "victim.mac", "[MACROACTIONCOUNT]\r\ncount=1\r\n[MACROACTION]\r\n0=0,0,138,4,1,x\r\n");
        writeBytes(dir / "ms" / "msMacro.ini", "[MACROCOUNT]\r\ncount=1\r\n[MACRONAME]\r\n0=../victim\r\n");
        MacroStore s(dir / "ms", DeviceKind::Mouse);
        ASSERT_EQ(s.count(), 1u);
        // The unsafe name yields an empty path: load returns nothing, save refuses, and remove
        // succeeds while the file outside the folder stays.
        EXPECT_TRUE(s.macroPath(0).empty());
        EXPECT_TRUE(s.load(0).actions.empty());
        EXPECT_EQ(s.save(0, {}), StoreStatus::UnsafeName);
        EXPECT_EQ(s.remove(0), StoreStatus::Ok);
        EXPECT_TRUE(fs::exists(dir / "victim.mac"));
    }
}

TEST(MacroStore, HostileMacroFiles) {
    TempDir dir;
    MacroStore s = storeWith(dir, DeviceKind::Keyboard, {"m"});
    // Count far above the lines present, one short line, one out-of-range number, one missing key.
    writeBytes(dir / "m.mac", "[MACROACTIONCOUNT]\r\ncount=2147483647\r\n[MACROACTION]\r\n"
                              "0=50,0,138,4,1,keyboard_key_A\r\n1=1,2,3\r\n2=0,0,10,300,0,keyboard_key_A\r\n"
                              "4=0,0,10,4,0,keyboard_key_A\r\n");
    LoadedMacro m = s.load(0);
    ASSERT_EQ(m.actions.size(), 2u);
    EXPECT_EQ(m.actions[0].code, 4);
    // Exactly two records survive the broken lines, and at least two problems are counted in
    // skipped.
    EXPECT_EQ(m.actions[1].kind, 10);
    EXPECT_GE(m.skipped, 2u);
    EXPECT_LE(s.storedActionCount(0), 8u); // cut to the lines of the file
}

TEST(MacroStore, ExportAndImportByteForByte) {
    TempDir dir;
    fs::create_directory(dir / "ms");
    MacroStore s(dir / "ms", DeviceKind::Mouse);
    ASSERT_EQ(s.add(), StoreStatus::Ok);
    EXPECT_EQ(s.exportTo(0, dir / "out.mac"), StoreStatus::ReadFailed); // never saved: no file
    ASSERT_EQ(s.save(0, {key(4, true, 7, "keyboard_key_A")}), StoreStatus::Ok);
    ASSERT_EQ(s.exportTo(0, dir / "out.mac"), StoreStatus::Ok);
    // Export copies the stored file byte for byte.
    EXPECT_EQ(readBytes(dir / "out.mac"), readBytes(dir / "ms" / "name_1.mac"));

    EXPECT_EQ(s.importFrom(dir / "missing.mac"), StoreStatus::ReadFailed);
    // A failed import adds nothing to the store.
    EXPECT_EQ(s.count(), 1u);
    std::string name;
    ASSERT_EQ(s.importFrom(dir / "out.mac", &name), StoreStatus::Ok);
    // The imported macro gets the next default name.
    EXPECT_EQ(name, "name_2");
    EXPECT_EQ(readBytes(dir / "ms" / "name_2.mac"), readBytes(dir / "out.mac")); // select name unchanged
    EXPECT_EQ(s.load(1).actions.size(), 1u);
}

TEST(KeyFixups, DeleteAcrossAllBlocks) {
    KeyBlocks blocks{};
    keys::KeyBlock defaults = keys::initialDefaultKeyBlock(DeviceKind::Mouse);
    blocks[0].setSlot(2, {keys::KeyType::Macro, 2, 3});        // plays macro 2 -> becomes 1
    blocks[4].setSlot(7, {keys::KeyType::MacroRepeat, 1, 5});  // plays the deleted one -> factory
    blocks[2].setSlot(1, {keys::KeyType::Macro, 0, 1});        // earlier macro: unchanged
    blocks[3].setSlot(5, {keys::KeyType::Keyboard, 1, 4});     // not a macro: unchanged
    blocks[1].setSlot(9, {keys::KeyType::Macro, 2, 0});        // beyond the used slots: untouched
    // Only the first slots of each block are scanned, but every block is scanned, since the
    // changes below span blocks 0 and 4.
    const std::size_t slots = usedKeySlots(DeviceKind::Mouse, 0);
    // Macro 1 is in use through block 4, and no slot plays macro 3.
    EXPECT_TRUE(macroInUse(blocks, slots, 1));
    EXPECT_FALSE(macroInUse(blocks, slots, 3));

    // Deleting macro 1 changes two slots: higher macro indices shift down by one, and slots that
    // played the deleted macro take the defaults' slot.
    EXPECT_EQ(fixKeysAfterDelete(blocks, defaults, slots, 1), 2u);
    EXPECT_EQ(blocks[0].slot(2), (keys::KeyFunction{keys::KeyType::Macro, 1, 3}));
    EXPECT_EQ(blocks[4].slot(7), defaults.slot(7));
    EXPECT_EQ(blocks[2].slot(1), (keys::KeyFunction{keys::KeyType::Macro, 0, 1}));
    EXPECT_EQ(blocks[3].slot(5), (keys::KeyFunction{keys::KeyType::Keyboard, 1, 4}));
    EXPECT_EQ(blocks[1].slot(9), (keys::KeyFunction{keys::KeyType::Macro, 2, 0}));

    // The keyboard's used slots come from the device and are cut to a block's records.
    EXPECT_EQ(usedKeySlots(DeviceKind::Keyboard, 104), 104u);
    EXPECT_EQ(usedKeySlots(DeviceKind::Keyboard, 500), keys::KeyBlock::kSlots);
}

} // namespace
} // namespace kavrel::macros
