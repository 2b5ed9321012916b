/*
 * Manages up to four mouse recoil patterns. Each is a ".cur" file in the device folder using the
 * same INI action format as macros. The patterns are listed under CURSORCOUNT and CURSORNAME in
 * msMacro.ini, and factory copies sit in the program folder. A bullet takes kActionsPerBullet
 * consecutive action keys: a shot first, then its delay, horizontal move and vertical move at
 * offsets 3, 4 and 5. prepare sets up the index and files once; load and save edit one bullet in
 * place. buildImage gathers every pattern's actions into one image, and download sends that image
 * with WriteRecoilData.
 */
#include "kavrel/macros/recoil.h"

#include "kavrel/device/protocol.h"
#include "kavrel/os/diag.h"
#include "kavrel/os/ini.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace kavrel::macros {

namespace {

constexpr std::string_view kCount = "MACROACTIONCOUNT";
constexpr std::string_view kAction = "MACROACTION";

// Patterns count from zero but their names from one: pattern 0 is "name_1".
std::string defaultPatternName(std::size_t g) { return "name_" + std::to_string(g + 1); }

bool copyFile(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return !in.bad() && os::replaceFileAtomically(to, bytes);
}

// Returns nullopt both for a missing key and for a line parseRecord rejects.
std::optional<MacroAction> readAction(const fs::path& file, std::size_t i) {
    std::string line;
    if (!os::findProfileString(file, kAction, std::to_string(i), line)) return std::nullopt;
    return parseRecord(line);
}

// The factory bullets: (delay, x, left, y, up) per bullet of each pattern.
Bullet factoryBullet(std::size_t pattern, std::size_t b) {
    Bullet out;
    const double t = double(b);
    switch (pattern) {
    case 0: // steady vertical pull, easing off after the first shots
        out.delay = 90;
        // Examples: b=0 gives 9 and b=7 gives 16. From b=8 it falls by 0.25 a shot: b=8 gives 16
        // and b=12 gives 15.
        out.y = unsigned(std::lround(b < 8 ? 9 + t : 16 - (t - 8) * 0.25));
        break;
    case 1: // pull drifting right
        out.delay = 100;
        // Examples: b=0 gives 8 and b=9 gives 12.5, which std::lround rounds away from zero to 13.
        // b=10 gives 12. For x, b=5 gives 1.5, which rounds to 2.
        out.y = unsigned(std::lround(b < 10 ? 8 + t * 0.5 : 12 - (t - 10) * 0.2));
        out.x = unsigned(std::lround(t * 0.3));
        break;
    case 2: // pull drifting left
        out.delay = 100;
        out.y = unsigned(std::lround(b < 10 ? 8 + t * 0.5 : 12 - (t - 10) * 0.2));
        out.x = unsigned(std::lround(t * 0.3));
        // The same numbers as pattern 1; only the direction flag differs.
        out.left = true;
        break;
    default: // fast short burst: strong pull for the first shots, then small corrections
        out.delay = 60;
        // y is 20 at b=0 and 12 at b=4, then 4 from b=5 on. x is 1 on b=1, 5, 9 and so on. The
        // move goes left when b % 8 is between 4 and 7.
        out.y = b < 5 ? 20 - unsigned(b) * 2 : 4;
        out.x = (b % 4 == 1) ? 1 : 0;
        out.left = (b % 8) >= 4;
        break;
    }
    return out;
}

MacroAction delayAction(unsigned delay) {
    MacroAction a;
    a.setDelay(delay);
    return a;
}

// Actions 6b..6b+2: a left press, a zero wait, a left release: the shot the bullet counters.
std::vector<MacroAction> shotActions() {
    // The same kind and code pair (0x81/0x01, code 0x01) that the recorder's table uses for the
    // left button. The release copies the press and changes only kind and isDown.
    MacroAction press;
    press.kind = 0x81;
    press.code = 0x01;
    press.isDown = 1;
    press.text = "mouse_key_left";
    MacroAction wait;
    MacroAction release = press;
    release.kind = 0x01;
    release.isDown = 0;
    return {press, wait, release};
}

} // namespace

// The left flag is carried twice, as the 0x80 bit of kind and as isDown. x is clamped to fit a
// byte: x=300 is stored as 255.
MacroAction horizontalAction(const Bullet& b) {
    MacroAction a;
    a.kind = b.left ? 0x84 : 0x04;
    a.code = std::uint8_t(std::min(b.x, 255u));
    a.isDown = b.left ? 1 : 0;
    a.text = b.left ? "mouse_move_to_left_text" : "mouse_move_to_right_text";
    return a;
}

// Up is carried as the 0x80 bit of kind and as isDown. y is clamped to 255.
MacroAction verticalAction(const Bullet& b) {
    MacroAction a;
    a.kind = b.up ? 0x85 : 0x05;
    a.code = std::uint8_t(std::min(b.y, 255u));
    a.isDown = b.up ? 1 : 0;
    a.text = b.up ? "mouse_move_to_up_text" : "mouse_move_to_down_text";
    return a;
}

std::vector<Bullet> factoryPatternBullets(std::size_t pattern) {
    std::vector<Bullet> out;
    for (std::size_t b = 0; b < kBullets; ++b) out.push_back(factoryBullet(pattern, b));
    return out;
}

// Emits six actions per bullet in the order shot, delay, horizontal, vertical. That order matches
// the offsets +3, +4 and +5 that load and save use.
std::string factoryPatternText(std::size_t pattern) {
    std::vector<MacroAction> actions;
    for (const Bullet& b : factoryPatternBullets(pattern)) {
        for (auto& a : shotActions()) actions.push_back(a);
        MacroAction d = delayAction(b.delay);
        actions.push_back(d);
        actions.push_back(horizontalAction(b));
        actions.push_back(verticalAction(b));
    }
    return MacroStore::macroFileText(defaultPatternName(pattern), actions);
}

PatternStore::PatternStore(fs::path deviceFolder, fs::path programFolder)
    : folder_(std::move(deviceFolder)), program_(std::move(programFolder)) {}

fs::path PatternStore::index() const { return folder_ / "msMacro.ini"; }

// Runs only while CURSORCOUNT reads 0. It never overwrites an existing ".cur" file. A missing
// factory file is only logged, and the results of the profile writes are not checked.
void PatternStore::prepare() {
    if (os::readProfileInt(index(), "CURSORCOUNT", "count") != 0) return;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    os::writeProfileString(index(), "CURSORCOUNT", "count", "4");
    for (std::size_t g = 0; g < 4; ++g) {
        os::writeProfileString(index(), "CURSORNAME", std::to_string(g), defaultPatternName(g));
        fs::path target = folder_ / (defaultPatternName(g) + ".cur");
        if (fs::exists(target, ec)) continue;
        if (!copyFile(factoryPath(g), target))
            os::debugf("recoil: factory pattern %s missing", factoryPath(g).c_str());
    }
}

// An empty or unsafe stored name falls back to the default name, so the path always stays inside
// folder_.
fs::path PatternStore::patternPath(std::size_t g) const {
    std::string name = os::readProfileString(index(), "CURSORNAME", std::to_string(g), "");
    if (!isSafeMacroName(name)) name = defaultPatternName(g);
    return folder_ / (name + ".cur");
}

fs::path PatternStore::factoryPath(std::size_t g) const { return program_ / (defaultPatternName(g) + ".cur"); }

// Offsets 4 and 5 are sorted by action class, not by position, so a vertical move stored at 4
// still fills y. Lines that are missing leave the Bullet defaults in place.
Bullet PatternStore::load(std::size_t g, std::size_t b) const {
    Bullet out;
    fs::path file = patternPath(g);
    if (auto d = readAction(file, kActionsPerBullet * b + 3)) out.delay = d->delay();
    for (std::size_t k : {4u, 5u}) {
        auto a = readAction(file, kActionsPerBullet * b + k);
        if (!a) continue;
        if (a->actionClass() == ActionClass::MoveHorizontal) {
            out.x = a->code;
            out.left = a->pressed();
        } else if (a->actionClass() == ActionClass::MoveVertical) {
            out.y = a->code;
            out.up = a->pressed();
        }
    }
    return out;
}

bool PatternStore::save(std::size_t g, std::size_t b, const Bullet& value) {
    fs::path file = patternPath(g);
    const std::size_t first = kActionsPerBullet * b + 3;
    // Reads the existing delay action so that its other fields survive; only the delay is
    // replaced.
    MacroAction d = readAction(file, first).value_or(MacroAction{});
    d.setDelay(value.delay);
    bool ok = true;
    // Lines missing below the bullet would leave holes the image cannot skip over.
    for (std::size_t i = kActionsPerBullet * b; i < first; ++i)
        if (!readAction(file, i)) ok = os::writeProfileString(file, kAction, std::to_string(i), recordText({})) && ok;
    // Writing "ok = write && ok" puts the write first, so each line is still written after an
    // earlier failure.
    ok = os::writeProfileString(file, kAction, std::to_string(first), recordText(d)) && ok;
    ok = os::writeProfileString(file, kAction, std::to_string(first + 1), recordText(horizontalAction(value))) && ok;
    ok = os::writeProfileString(file, kAction, std::to_string(first + 2), recordText(verticalAction(value))) && ok;
    int count = os::readProfileInt(file, kCount, "count");
    // The count only grows. Saving an early bullet never cuts off later ones, and saving bullet b
    // raises the count to at least kActionsPerBullet·b + 6.
    if (count < int(first + 3)) ok = os::writeProfileString(file, kCount, "count", std::to_string(first + 3)) && ok;
    return ok;
}

// Overwrites the user's pattern file with the factory copy.
bool PatternStore::reset(std::size_t g) { return copyFile(factoryPath(g), patternPath(g)); }

PatternStore::ImportStatus PatternStore::importFile(std::size_t g, const fs::path& source) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return ImportStatus::ReadFailed;
    // Only the stored count is checked, not the lines actually present. The target is untouched
    // when the check fails.
    if (os::readProfileInt(source, kCount, "count") > int(kMaxPatternActions)) return ImportStatus::TooManyActions;
    return copyFile(source, patternPath(g)) ? ImportStatus::Ok : ImportStatus::WriteFailed;
}

bool PatternStore::exportFile(std::size_t g, const fs::path& target) const {
    return copyFile(patternPath(g), target);
}

// Clamps the pattern count to 4. One pattern over kMaxPatternActions stops the whole image, with
// problem set. Missing or unparsable actions are skipped, so a list can be shorter than its count.
// Empty bytes mean nothing is to be sent.
PatternStore::PatternImage PatternStore::buildImage() const {
    PatternImage out;
    int n = os::readProfileInt(index(), "CURSORCOUNT", "count");
    if (n <= 0) return out;
    if (n > 4) n = 4;
    std::vector<std::vector<MacroAction>> patterns;
    for (int g = 0; g < n; ++g) {
        fs::path file = patternPath(std::size_t(g));
        int count = os::readProfileInt(file, kCount, "count");
        if (count > int(kMaxPatternActions)) {
            out.problem = file.filename().string() + " holds " + std::to_string(count) + " actions, at most 180 are sent";
            return out;
        }
        std::vector<MacroAction> actions;
        for (int i = 0; i < count; ++i)
            if (auto a = readAction(file, std::size_t(i))) actions.push_back(std::move(*a));
        patterns.push_back(std::move(actions));
    }
    out.bytes = macros::buildImage(patterns);
    if (out.bytes.size() > kRecoilCapacity) {
        out.problem = "pattern image of " + std::to_string(out.bytes.size()) + " bytes exceeds 3072";
        out.bytes.clear();
    }
    return out;
}

// An empty image returns NothingToSend without contacting the device. It is logged only when
// problem was set, so a CURSORCOUNT of 0 or less is silent. Otherwise the outcome keeps its
// default unless the transfer result is not Done.
Download PatternStore::download(DeviceChannel& channel) const {
    Download d;
    PatternImage image = buildImage();
    if (image.bytes.empty()) {
        if (!image.problem.empty()) os::debugf("recoil: not written: %s", image.problem.c_str());
        d.outcome = Download::Outcome::NothingToSend;
        return d;
    }
    d.length = image.bytes.size();
    d.result = sendImage(channel, command::WriteRecoilData, image.bytes);
    if (d.result != result::Done) d.outcome = Download::Outcome::TransferFailed;
    return d;
}

} // namespace kavrel::macros
