/*
 * Keeps each device's macro list as an INI index file (kbMacro.ini or msMacro.ini) plus one ".mac"
 * action file per macro in the device folder. MacroStore reads the names when it is built. add,
 * remove, rename and save keep names_ in step with the index, and put names_ back when a write
 * fails. A name is also a file name, so every path goes through macroPath, which returns an empty
 * path for an unsafe name; such a macro's file is never read or written. Counts read from disk are
 * clamped: the index count to kMaxMacros, a macro's action count to its file's line count. storeOf
 * creates one store per device on first use and keeps it in a static map.
 */
#include "kavrel/macros/macro_store.h"

#include "kavrel/os/diag.h"
#include "kavrel/os/folders.h"
#include "kavrel/os/ini.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace kavrel::macros {

namespace {

constexpr std::string_view kCountSection = "MACROCOUNT";
constexpr std::string_view kNameSection = "MACRONAME";
constexpr std::string_view kActionCountSection = "MACROACTIONCOUNT";
constexpr std::string_view kActionSection = "MACROACTION";
// The limit is in bytes, not characters: a name of two-byte UTF-8 letters may hold at most 100 of
// them.
constexpr std::size_t kMaxNameBytes = 200;

// Folds only ASCII A–Z. Bytes of multibyte UTF-8 are 0x80 or above and are compared exactly, so
// "Fire" matches "fIRE" but "É" does not match "é".
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4. A stray continuation byte or a byte of 0xF8 or above gives 0, which is
        // invalid. Example: 0xC3 >> 5 is 6, so the length is 2.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        // Keeps only the payload bits of the lead byte: for n=2 the mask is 0x7F >> 2 = 0x1F, for
        // n=3 it is 0x0F, and for n=4 it is 0x07.
        unsigned cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // kMin[n] is the smallest code point that needs n bytes, so overlong forms fail. Example:
        // C0 80 decodes to 0, which is below 0x80, so it is rejected. Values past 0x10FFFF and
        // UTF-16 surrogates are rejected too.
        static constexpr unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// Lines a file could hold at most: an upper bound on the records present.
std::size_t lineBound(const fs::path& file) {
    // Returns one more than the number of '\n' bytes: "a\nb" gives 2 and an empty file gives 1. A
    // file that cannot be opened gives 0, which makes countOf return 0.
    std::ifstream in(file, std::ios::binary);
    if (!in) return 0;
    std::size_t lines = 1;
    char buf[65536];
    // The last block is short, so read() fails but gcount() is still above 0. Counting that block
    // is why the loop tests gcount() as well.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        lines += std::size_t(std::count(buf, buf + in.gcount(), '\n'));
        if (in.eof()) break;
    }
    return lines;
}

// A stored count of zero or less gives 0. A larger count is cut to limit and logged. Example:
// count=500 in a file of 12 lines gives 12, so callers never loop or reserve past what the file
// can hold.
std::size_t countOf(const fs::path& file, std::string_view section, std::size_t limit, const char* what) {
    int stored = os::readProfileInt(file, section, "count");
    if (stored <= 0) return 0;
    std::size_t n = std::size_t(stored);
    if (n > limit) {
        os::debugf("macros: %s %s holds count %d, only %zu can be present", what, file.c_str(), stored, limit);
        n = limit;
    }
    return n;
}

// Reads the whole source into memory first, so a failed read returns false before the target is
// touched. The target is then replaced in one step through replaceFileAtomically.
bool copyBytes(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return false;
    return os::replaceFileAtomically(to, bytes);
}

} // namespace

// Only failure statuses map to a message key. Ok, Unchanged and NoMacro return an empty view.
std::string_view messageKeyOf(StoreStatus status) {
    switch (status) {
    case StoreStatus::Full: return "message_text_17";
    case StoreStatus::DuplicateName: return "message_text_5";
    case StoreStatus::UnsafeName: return "macro_name_invalid";
    case StoreStatus::ReadFailed:
    case StoreStatus::WriteFailed: return "macro_file_error";
    case StoreStatus::Ok:
    case StoreStatus::Unchanged:
    case StoreStatus::NoMacro: break;
    }
    return {};
}

// Compares sizes first, so names of different byte lengths never match, whatever their letters.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

bool isSafeMacroName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
    if (name.front() == ' ' || name.back() == ' ' || name.front() == '\t' || name.back() == '\t') return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    return validUtf8(name);
}

// The list is read at construction, so a new store already reflects the index on disk.
MacroStore::MacroStore(fs::path folder, DeviceKind device) : folder_(std::move(folder)), device_(device) {
    reload();
}

std::string_view MacroStore::indexFileName(DeviceKind device) {
    return device == DeviceKind::Mouse ? "msMacro.ini" : "kbMacro.ini";
}

// Returns an empty path for an out-of-range index or an unsafe name. Callers test empty() before
// touching any file.
fs::path MacroStore::macroPath(std::size_t index) const {
    if (index >= names_.size() || !isSafeMacroName(names_[index])) return {};
    return folder_ / (names_[index] + ".mac");
}

// Reads keys "0" up to count-1 of MACRONAME and stops at the first missing key. Unsafe names are
// still kept, so list positions keep matching the index keys; macroPath then refuses them.
void MacroStore::reload() {
    names_.clear();
    fs::path index = indexPath();
    std::size_t n = countOf(index, kCountSection, kMaxMacros, "index");
    for (std::size_t i = 0; i < n; ++i) {
        std::string name;
        if (!os::findProfileString(index, kNameSection, std::to_string(i), name)) {
            // The stored count promises more names than there are: the list ends here.
            os::debugf("macros: %s names %zu of count %zu, list cut", index.c_str(), i, n);
            break;
        }
        if (!isSafeMacroName(name))
            os::debugf("macros: name %zu of %s is not a safe file name; its file is never touched", i,
                       index.c_str());
        names_.push_back(std::move(name));
    }
}

// The static empty string lets an out-of-range index still return a valid reference.
const std::string& MacroStore::name(std::size_t index) const {
    static const std::string kEmpty;
    return index < names_.size() ? names_[index] : kEmpty;
}

// Returns names_.size() as "not found"; the match ignores ASCII case.
std::size_t MacroStore::find(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (sameName(names_[i], name)) return i;
    return names_.size();
}

// With an error_code, fs::exists returns false when the check itself fails, so an unreadable
// folder counts as "not taken".
bool MacroStore::fileNameTaken(std::string_view name) const {
    std::error_code ec;
    return fs::exists(folder_ / (std::string(name) + ".mac"), ec);
}

// Starts at the list size plus one. With three names it tries name_4, then name_5 and so on,
// skipping names already listed (ignoring case) and ".mac" files already on disk.
std::string MacroStore::defaultName() const {
    for (std::size_t k = names_.size() + 1;; ++k) {
        std::string candidate = "name_" + std::to_string(k);
        if (find(candidate) == names_.size() && !fileNameTaken(candidate)) return candidate;
    }
}

// Writes the count and then a single name key; the other keys are left as they are. The && stops
// before the name if the count write fails.
bool MacroStore::writeIndexEntry(std::size_t index) const {
    fs::path file = indexPath();
    return os::writeProfileString(file, kCountSection, "count", std::to_string(names_.size())) &&
           os::writeProfileString(file, kNameSection, std::to_string(index), names_[index]);
}

// Creates no ".mac" file: an added macro exists only as an index entry until save writes its file.
// A create_directories failure is ignored here and shows up as a failed index write.
StoreStatus MacroStore::add(std::string* addedName) {
    if (names_.size() >= kMaxMacros) return StoreStatus::Full;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    names_.push_back(defaultName());
    if (!writeIndexEntry(names_.size() - 1)) {
        names_.pop_back();
        return StoreStatus::WriteFailed;
    }
    if (addedName) *addedName = names_.back();
    return StoreStatus::Ok;
}

// Builds the whole index with CRLF line ends. For the mouse it also writes the CURSORCOUNT and
// CURSORNAME sections, naming the kRecoilPatterns patterns name_1 onwards. The MACRONAME section
// is left out when the list is empty.
std::string MacroStore::indexText() const {
    std::string out;
    out.append("[MACROCOUNT]\r\ncount=").append(std::to_string(names_.size())).append("\r\n");
    if (device_ == DeviceKind::Mouse) {
        out.append("[CURSORCOUNT]\r\ncount=").append(std::to_string(kRecoilPatterns)).append("\r\n[CURSORNAME]\r\n");
        for (std::size_t i = 0; i < kRecoilPatterns; ++i)
            out.append(std::to_string(i)).append("=name_").append(std::to_string(i + 1)).append("\r\n");
    }
    if (!names_.empty()) {
        out.append("[MACRONAME]\r\n");
        for (std::size_t i = 0; i < names_.size(); ++i)
            out.append(std::to_string(i)).append("=").append(names_[i]).append("\r\n");
    }
    return out;
}

// The path is taken before the erase because macroPath reads names_[index]. The whole index is
// rewritten because later names move down one key: the name at key 3 becomes key 2.
StoreStatus MacroStore::remove(std::size_t index) {
    if (index >= names_.size()) return StoreStatus::NoMacro;
    fs::path file = macroPath(index);
    std::vector<std::string> before = names_;
    names_.erase(names_.begin() + std::ptrdiff_t(index));
    // The index first: a crash after it leaves at worst an unlisted file, never a list without names.
    if (!os::replaceFileAtomically(indexPath(), indexText())) {
        names_ = std::move(before);
        return StoreStatus::WriteFailed;
    }
    // A failed delete is only logged and the call still returns Ok. An unsafe name has an empty
    // path, so its file is left alone.
    if (!file.empty()) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) os::debugf("macros: cannot remove %s: %s", file.c_str(), ec.message().c_str());
    }
    return StoreStatus::Ok;
}

// The reserve is only an estimate. Action keys run from 0 to count-1, the layout that load and
// countOf read back.
std::string MacroStore::macroFileText(std::string_view selectName, const std::vector<MacroAction>& actions) {
    std::string out;
    out.reserve(64 + actions.size() * 40);
    out.append("[MACROACTIONCOUNT]\r\ncount=").append(std::to_string(actions.size())).append("\r\n");
    out.append("[MACROSELECTNAME]\r\nname=").append(selectName).append("\r\n");
    if (!actions.empty()) {
        out.append("[MACROACTION]\r\n");
        for (std::size_t i = 0; i < actions.size(); ++i)
            out.append(std::to_string(i)).append("=").append(recordText(actions[i])).append("\r\n");
    }
    return out;
}

// The index entry is written before the file. If the file write fails, the entry stays and the
// call returns WriteFailed.
StoreStatus MacroStore::save(std::size_t index, const std::vector<MacroAction>& actions) {
    if (index >= names_.size()) return StoreStatus::NoMacro;
    fs::path file = macroPath(index);
    if (file.empty()) return StoreStatus::UnsafeName;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (!writeIndexEntry(index)) return StoreStatus::WriteFailed;
    if (!os::replaceFileAtomically(file, macroFileText(names_[index], actions))) return StoreStatus::WriteFailed;
    return StoreStatus::Ok;
}

// The checks run in order: same name, then duplicate, then safety. A change of case only ("fire"
// to "Fire") returns Unchanged and keeps the old spelling.
StoreStatus MacroStore::rename(std::size_t index, std::string_view newName, const std::vector<MacroAction>& actions) {
    if (index >= names_.size()) return StoreStatus::NoMacro;
    if (sameName(names_[index], newName)) return StoreStatus::Unchanged;
    if (find(newName) != names_.size()) return StoreStatus::DuplicateName;
    if (!isSafeMacroName(newName)) return StoreStatus::UnsafeName;
    // A stray file of that name (not in the list) would be overwritten and lost.
    if (fileNameTaken(newName)) return StoreStatus::DuplicateName;
    // The old path must be taken before names_[index] changes. It is empty when the old name was
    // unsafe, and then no old file is removed.
    fs::path oldFile = macroPath(index);
    std::string oldName = names_[index];
    names_[index] = std::string(newName);
    fs::path newFile = macroPath(index);
    // New file, then the index entry, then the old file goes: every step leaves a usable store.
    if (!os::replaceFileAtomically(newFile, macroFileText(newName, actions))) {
        names_[index] = std::move(oldName);
        return StoreStatus::WriteFailed;
    }
    // Only this name key is rewritten; the count does not change on a rename.
    if (!os::writeProfileString(indexPath(), kNameSection, std::to_string(index), newName)) {
        std::error_code ec;
        fs::remove(newFile, ec);
        names_[index] = std::move(oldName);
        return StoreStatus::WriteFailed;
    }
    if (!oldFile.empty()) {
        std::error_code ec;
        fs::remove(oldFile, ec);
    }
    return StoreStatus::Ok;
}

// The stored count is clamped to the file's line count. A missing file or an unsafe name gives 0.
std::size_t MacroStore::storedActionCount(std::size_t index) const {
    fs::path file = macroPath(index);
    if (file.empty()) return 0;
    return countOf(file, kActionCountSection, lineBound(file), "macro");
}

// Each key from 0 to n-1 is read. A missing or unparsable action is counted in skipped and the
// loop goes on, so the actions that remain keep their order. The reserve is bounded by the line
// count, so a huge stored count cannot reserve huge memory.
LoadedMacro MacroStore::load(std::size_t index) const {
    LoadedMacro out;
    fs::path file = macroPath(index);
    if (file.empty()) return out;
    std::size_t n = countOf(file, kActionCountSection, lineBound(file), "macro");
    out.actions.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string line;
        std::optional<MacroAction> a;
        if (os::findProfileString(file, kActionSection, std::to_string(i), line)) a = parseRecord(line);
        if (a) out.actions.push_back(std::move(*a));
        else ++out.skipped;
    }
    if (out.skipped)
        os::debugf("macros: %s: %zu of %zu actions missing or unreadable, skipped", file.c_str(), out.skipped, n);
    return out;
}

StoreStatus MacroStore::exportTo(std::size_t index, const fs::path& target) const {
    if (index >= names_.size()) return StoreStatus::NoMacro;
    fs::path file = macroPath(index);
    if (file.empty()) return StoreStatus::UnsafeName;
    std::error_code ec;
    // A macro that was added but never saved has no file, so it gives ReadFailed here.
    if (!fs::is_regular_file(file, ec)) return StoreStatus::ReadFailed;
    return copyBytes(file, target) ? StoreStatus::Ok : StoreStatus::WriteFailed;
}

// The source is checked before anything is added, so a bad path leaves the list as it was.
// defaultName avoids names whose file already exists, so the copy never overwrites another macro's
// file.
StoreStatus MacroStore::importFrom(const fs::path& source, std::string* addedName) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return StoreStatus::ReadFailed;
    if (names_.size() >= kMaxMacros) return StoreStatus::Full;
    std::string name;
    StoreStatus st = add(&name);
    if (st != StoreStatus::Ok) return st;
    if (!copyBytes(source, macroPath(names_.size() - 1))) {
        os::debugf("macros: cannot import %s", source.c_str());
        // The added name stays, as after an add: an empty macro the user can delete.
        return StoreStatus::WriteFailed;
    }
    if (addedName) *addedName = name;
    return StoreStatus::Ok;
}

namespace {
// A function-local static is built on first call, so it never depends on the order of static
// initialisation.
std::map<DeviceKind, std::unique_ptr<MacroStore>>& stores() {
    static std::map<DeviceKind, std::unique_ptr<MacroStore>> s;
    return s;
}
} // namespace

// operator[] inserts an empty slot for a new device, and that slot is filled once. References
// returned earlier stay valid until resetStores.
MacroStore& storeOf(DeviceKind device) {
    auto& slot = stores()[device];
    if (!slot) slot = std::make_unique<MacroStore>(os::deviceFolder(devicePrefix(device)), device);
    return *slot;
}

// Destroys every store, so references from earlier storeOf calls dangle. The next storeOf reloads
// that device from disk.
void resetStores() { stores().clear(); }

std::size_t macroCount(DeviceKind device) { return storeOf(device).count(); }

std::string macroName(DeviceKind device, std::size_t index) { return storeOf(device).name(index); }

} // namespace kavrel::macros
