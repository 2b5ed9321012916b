// A device's list of named macros on disk: the index file ("msMacro.ini" / "kbMacro.ini") and
// one ".mac" file per macro, in the device folder. The list in memory follows the index file;
// every operation writes the files before it reports success.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kavrel/device/device_kind.h"
#include "kavrel/macros/macro_action.h"

namespace kavrel::macros {

inline constexpr std::size_t kMaxMacros = 50;
inline constexpr std::size_t kRecoilPatterns = 4;

// What an operation did; the editor shows messageKeyOf(status) when it is not empty.
enum class StoreStatus {
    Ok,
    Unchanged,     // rename to the same name (ignoring case)
    Full,          // already kMaxMacros macros
    DuplicateName, // another macro (or a stray macro file) has that name
    UnsafeName,    // the name cannot be a file name
    NoMacro,       // index out of range
    ReadFailed,    // import or export source missing or unreadable
    WriteFailed,   // a file could not be written; what was on disk is unchanged
};

// "message_text_17" (a "%d" format, filled with 50), "message_text_5", "macro_name_invalid",
// "macro_file_error"; empty for Ok, Unchanged and NoMacro.
std::string_view messageKeyOf(StoreStatus status);

// The actions read from a macro file, and how many records were skipped because they did not
// parse (or were missing below the stored count).
struct LoadedMacro {
    std::vector<MacroAction> actions;
    std::size_t skipped = 0;
};

// ASCII letters compare without regard to case, everything else byte for byte.
bool sameName(std::string_view a, std::string_view b);

// A name that can be stored in the index and used as a file name: 1-200 bytes of UTF-8, no path
// separators or characters other systems refuse in file names (\ / : * ? " < > |), no control
// characters, no blanks at either end (the index would trim them), not starting with a dot.
bool isSafeMacroName(std::string_view name);

class MacroStore {
public:
    // Reads the index at once. device: Mouse or Keyboard.
    MacroStore(std::filesystem::path folder, DeviceKind device);

    static std::string_view indexFileName(DeviceKind device); // "msMacro.ini" / "kbMacro.ini"

    DeviceKind device() const { return device_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path indexPath() const { return folder_ / indexFileName(device_); }
    // The macro's file; empty for an index out of range or a name that is not safe.
    std::filesystem::path macroPath(std::size_t index) const;

    // Re-reads the index file. A missing file means no macros. At most kMaxMacros entries are
    // taken and a stored count above the names present is cut to them (diagnostic lines).
    void reload();

    std::size_t count() const { return names_.size(); }
    // Empty for an index out of range.
    const std::string& name(std::size_t index) const;
    const std::vector<std::string>& names() const { return names_; }
    // Index of a name (ignoring case), or count() when absent.
    std::size_t find(std::string_view name) const;

    // "name_%d" with the first number from count()+1 upward whose name is neither in the list
    // nor the name of a macro file already in the folder.
    std::string defaultName() const;

    // Appends a macro with the default name and writes its index entries. Full at kMaxMacros.
    StoreStatus add(std::string* addedName = nullptr);
    // Removes the macro's file and its name and replaces the index file whole, atomically.
    // Key records are fixed by the caller (key_fixups.h) once this succeeded.
    StoreStatus remove(std::size_t index);
    // Writes actions under the new name, points the index at it, then removes the old file.
    StoreStatus rename(std::size_t index, std::string_view newName, const std::vector<MacroAction>& actions);
    // Writes the index entries and the whole macro file, atomically.
    StoreStatus save(std::size_t index, const std::vector<MacroAction>& actions);
    // A missing file reads as no actions; the count is cut to the lines the file holds.
    LoadedMacro load(std::size_t index) const;
    // The stored action count of the macro file ("MACROACTIONCOUNT"/"count"), cut as in load.
    std::size_t storedActionCount(std::size_t index) const;

    // Copies the macro file byte for byte (a macro never saved has no file: ReadFailed).
    StoreStatus exportTo(std::size_t index, const std::filesystem::path& target) const;
    // add(), then copies the source byte for byte to the new macro's file. A source that cannot
    // be read adds nothing.
    StoreStatus importFrom(const std::filesystem::path& source, std::string* addedName = nullptr);

    // The whole index file as written after a deletion: "MACROCOUNT", on the mouse the four
    // recoil pattern names, then "MACRONAME".
    std::string indexText() const;
    // The whole macro file for these actions.
    static std::string macroFileText(std::string_view selectName, const std::vector<MacroAction>& actions);

private:
    bool writeIndexEntry(std::size_t index) const;
    bool fileNameTaken(std::string_view name) const;

    std::filesystem::path folder_;
    DeviceKind device_;
    std::vector<std::string> names_;
};

// The store of a device in the user's device folder ("ms" / "kb"), created and read on first use;
// UI thread only. resetStores() drops them (tests, a changed data folder).
MacroStore& storeOf(DeviceKind device);
void resetStores();

// For the key labels and the download: the count and the names of storeOf(device).
std::size_t macroCount(DeviceKind device);
std::string macroName(DeviceKind device, std::size_t index);

} // namespace kavrel::macros
