/*
 * Names the executable behind a process id from /proc, and for a compatibility-layer loader names
 * the Windows program it runs instead. programOfProcess reads /proc/PID/exe, then takes the
 * loader's program from /proc/PID/cmdline. A drive path is translated through the prefix's
 * dosdevices links, with the prefix taken from the process's own environment. A Unix path is
 * resolved against /proc/PID/cwd. Names are compared by widening them through the C library's
 * multibyte conversion and lower-casing each character, so results depend on the current locale.
 * Each failed step falls back to the loader's own path.
 */
#include "kavrel/desktop/foreground.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kavrel::desktop {
namespace fs = std::filesystem;
namespace {

// The NUL-separated entries of /proc/PID/<name> (cmdline, environ).
std::vector<std::string> procList(pid_t pid, const char* name) {
    // An unreadable file gives an empty list. A trailing NUL adds no empty entry, while inner
    // empty entries are kept: "a\0\0b\0" gives {"a", "", "b"}.
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string procLink(pid_t pid, const char* name) {
    std::error_code ec;
    const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/" + name, ec);
    // Any error, such as a vanished process or a denied read, gives "".
    return ec ? std::string() : target.string();
}

std::string environValue(const std::vector<std::string>& env, std::string_view name) {
    for (const auto& e : env)
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
            return e.substr(name.size() + 1);
    return {};
}

bool isDrivePath(std::string_view p) {
    // "C:\\x" and "c:/x" pass; "C:" alone and "C:x" fail.
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

std::wstring widen(std::string_view s) {
    std::wstring out;
    std::mbstate_t state{};
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, p, static_cast<std::size_t>(end - p), &state);
        // Invalid or incomplete sequences keep the raw byte, unlowered, and reset the state so the
        // next byte starts fresh.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // Not valid in the locale: compare the byte itself.
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
            state = {};
            ++p;
            continue;
        }
        out.push_back(std::towlower(static_cast<wint_t>(wc)));
        // mbrtowc returns 0 for an embedded NUL; stepping one byte keeps the loop moving.
        p += n == 0 ? 1 : n;
    }
    return out;
}

bool sameName(std::string_view a, std::string_view b) { return widen(a) == widen(b); }

// dir/name, or the entry of dir whose name matches without regard to case.
fs::path childIgnoringCase(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    fs::path exact = dir / name;
    // symlink_status lets a dangling link still count as an exact match.
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (sameName(it->path().filename().string(), name)) return it->path();
    // When nothing matches, the exact path is returned, which does not exist, and later components
    // are appended to it.
    return exact;
}

} // namespace

std::string_view programFileName(std::string_view path) {
    // "C:\\Games\\x.exe" gives "x.exe"; a path with no separator is returned whole.
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool samePath(std::string_view a, std::string_view b) { return sameName(a, b); }

bool isWindowsLoader(std::string_view executable) {
    const std::string_view name = programFileName(executable);
    // Only the file name is compared, case included.
    return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader";
}

std::optional<std::string> windowsPathToLinux(std::string_view windowsPath, const std::string& prefix) {
    if (!isDrivePath(windowsPath) || prefix.empty()) return std::nullopt;
    // The link looked up is always lower-case: "D:\\x" is looked up as prefix/dosdevices/d:.
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
    std::error_code ec;
    fs::path at = fs::path(prefix) / "dosdevices" / std::string{drive, ':'};
    if (!fs::exists(at, ec)) return std::nullopt;
    // Resolving the drive link first makes ".." climb from its real target.
    at = fs::canonical(at, ec);
    if (ec) return std::nullopt;
    std::string_view rest = windowsPath.substr(3);
    while (!rest.empty()) {
        const std::size_t cut = rest.find_first_of("\\/");
        const std::string part(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        // Doubled separators leave empty parts, which are skipped like ".".
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        at = childIgnoringCase(at, part);
    }
    return at.lexically_normal().string();
}

std::string programOfProcess(pid_t pid) {
    // 0 is what foregroundProcess answers when it knows no process.
    if (pid <= 0) return {};
    std::string exe = procLink(pid, "exe");
    if (exe.empty() || !isWindowsLoader(exe)) return exe;

    // The loader runs a Windows program: the first argument that is neither a loader nor an
    // option names it (the loader may also have rewritten its argv to that path alone).
    const auto args = procList(pid, "cmdline");
    std::string program;
    for (const auto& a : args) {
        // Skips empty entries, options and further loader paths.
        if (a.empty() || a[0] == '-' || isWindowsLoader(a)) continue;
        program = a;
        break;
    }
    if (program.empty()) return exe;
    if (isDrivePath(program)) {
        const auto env = procList(pid, "environ");
        std::string prefix = environValue(env, "WINEPREFIX");
        // The order is WINEPREFIX from the process, then the process's HOME, then this program's
        // HOME, each followed by /.wine.
        if (prefix.empty()) {
            std::string home = environValue(env, "HOME");
            if (home.empty())
                if (const char* h = std::getenv("HOME")) home = h;
            if (!home.empty()) prefix = home + "/.wine";
        }
        if (auto translated = windowsPathToLinux(program, prefix)) return *translated;
        return exe;
    }
    // Backslashes without a drive letter cannot be translated, so the loader's path is given
    // instead.
    if (program.find('\\') != std::string::npos) return exe;
    fs::path p(program);
    // A relative name is resolved against the process's working directory; if that cannot be read,
    // the loader's path is returned.
    if (p.is_relative()) {
        const std::string cwd = procLink(pid, "cwd");
        if (cwd.empty()) return exe;
        p = fs::path(cwd) / p;
    }
    return p.lexically_normal().string();
}

} // namespace kavrel::desktop
