// KConfig files: reading one entry, setting one entry while keeping every other line.
#include "kdeconfig.h"

#include <fstream>
#include <vector>

#include "kavrel/os/ini.h"

namespace kavrel::pointer {

namespace kde {

std::optional<std::string> readValue(const std::filesystem::path& file, std::string_view group, std::string_view key) {
    std::ifstream in(file);
    // A missing or unreadable file reads as no value.
    if (!in) return std::nullopt;
    const std::string header = "[" + std::string(group) + "]";
    bool inGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        // A trailing CR is stripped so CRLF files compare like LF ones.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Every header switches section, so only entries under the exact group header are
            // looked at.
            inGroup = line == header;
            continue;
        }
        if (!inGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        // The first matching entry in the group wins; trailing spaces before '=' are ignored.
        if (k == key) {
            std::string v = line.substr(eq + 1);
            while (!v.empty() && v.front() == ' ') v.erase(v.begin());
            return v;
        }
    }
    return std::nullopt;
}

bool writeValue(const std::filesystem::path& file, std::string_view group, std::string_view key, std::string_view value) {
    std::vector<std::string> lines;
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    const std::string header = "[" + std::string(group) + "]";
    const std::string entry = std::string(key) + "=" + std::string(value);
    // lines.size() marks "group not found"; insertAt follows the last non-empty line of the group.
    std::size_t groupAt = lines.size(), insertAt = lines.size();
    bool done = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        std::string l = lines[i];
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty() && l[0] == '[') {
            // Only the first section with the header is searched; a later duplicate group is not.
            if (groupAt != lines.size()) break; // the group ended
            if (l == header) groupAt = insertAt = i + 1;
            continue;
        }
        if (groupAt == lines.size()) continue;
        const auto eq = l.find('=');
        if (eq != std::string::npos) {
            std::string k = l.substr(0, eq);
            while (!k.empty() && k.back() == ' ') k.pop_back();
            if (k == key) {
                // Only the matched line is rewritten; unchanged lines keep their own ending, since
                // a kept CR stays before each added newline.
                lines[i] = entry;
                done = true;
            }
        }
        // Past blank lines, so "[Mouse]\nA=1\n\n[KDE]" gets the new entry at index 2, after A=1
        // and before the blank line.
        if (!l.empty()) insertAt = i + 1;
    }
    if (!done) {
        if (groupAt == lines.size()) {
            // A blank line separates the new group from the last non-empty line; an empty file
            // gets none.
            if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
            lines.push_back(header);
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + static_cast<long>(insertAt), entry);
        }
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    std::error_code ec;
    // Errors are ignored here; a directory that cannot be made shows up as a failed replace.
    std::filesystem::create_directories(file.parent_path(), ec);
    return os::replaceFileAtomically(file, out);
}

} // namespace kde

} // namespace kavrel::pointer
