// Profile-string INI files, with the semantics the catalogues, macro stores and "main.ini"
// rely on: key-by-key reads and writes, no cached copy, CRLF and UTF-8 on write, UTF-8 (with
// or without BOM) and UTF-16LE (with BOM) on read. Sections and keys match without regard
// to ASCII case; the first of duplicate sections or keys wins. All strings are UTF-8.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kavrel::os {

// Buffer size of a profile-string read, in characters; values are cut to kIniBufferChars - 1.
inline constexpr std::size_t kIniBufferChars = 260;

// Value of key in section, or def when the file, section or key is missing or unreadable.
// The result (also def) is cut to 259 characters (code points). Blanks around values are trimmed.
std::string readProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view def = "0");

// Like readProfileString, but tells a missing file, section or key (false, out untouched)
// from a present one (true, out holds the value, cut to 259 code points).
bool findProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                       std::string& out);

// Several readProfileString calls on one file from one read of it, so a replacement of the
// file between them cannot give a mix of two versions: each value is what readProfileString
// would give (def when missing). False when the file could not be read (every value its def).
struct ProfileRead {
    ProfileRead(std::string_view s, std::string_view k, std::string_view d = "0") : section(s), key(k), def(d) {}
    std::string_view section, key, def;
    std::string value;
};
bool readProfileStrings(const std::filesystem::path& file, std::span<ProfileRead> reads);

// Sets key in section: replaces an existing key in place, appends a new key at the end of its
// section, appends a new section at the end of the file, creates the file on the first write.
// Every other line is kept byte for byte. The file is replaced atomically (temporary + rename)
// and calls on the same file from several threads are serialised. False when it cannot write:
// the file exists but cannot be read, the folder is missing or not writable, or the names or
// the value would not read back (empty names, line breaks or NUL, ']' in section, '=' in key).
bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

// Several writeProfileString calls on one file in one replacement, applied in order as if made
// one by one: one read, one atomic rewrite. Nothing is written when any of them would be refused.
struct ProfileWrite {
    std::string_view section, key, value;
};
bool writeProfileStrings(const std::filesystem::path& file, std::span<const ProfileWrite> writes);

// Replaces the whole file with data atomically (temporary file beside it, flushed, renamed over
// it), serialised with writeProfileString on the same file; an existing file keeps its
// permissions and a symbolic link stays a link. False when it cannot write (file unchanged).
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view data);

// Decimal conversion of a profile string: leading blanks and one sign allowed, digits up to the
// first other character, no digits gives 0 ("12abc" -> 12, "abc" -> 0, " -2" -> -2).
int profileInt(std::string_view text);

// readProfileString(file, section, key, "0") converted with profileInt.
int readProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key);

} // namespace kavrel::os
