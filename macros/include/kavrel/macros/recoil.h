// The mouse's four recoil patterns: files "name_1.cur" .. "name_4.cur" in the mouse folder (the
// layout of a macro file), 30 bullets of 6 actions each. Bullet b owns action 6b+3 (its delay),
// 6b+4 (horizontal move) and 6b+5 (vertical move); 6b..6b+2 are kept as the factory wrote them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kavrel/device/device_channel.h"
#include "kavrel/macros/macro_action.h"
#include "kavrel/macros/macro_image.h"

namespace kavrel::macros {

inline constexpr std::size_t kBullets = 30;
inline constexpr std::size_t kActionsPerBullet = 6;
inline constexpr std::size_t kMaxPatternActions = kBullets * kActionsPerBullet; // 180

struct Bullet {
    unsigned delay = 0; // 0-65535 ms
    unsigned x = 0;     // 0-255
    bool left = false;
    unsigned y = 0;     // 0-255
    bool up = false;
    friend bool operator==(const Bullet&, const Bullet&) = default;
};

// The three actions of a bullet as the editor writes them (the delay action keeps the rest of
// `delayAction`).
MacroAction horizontalAction(const Bullet& b);
MacroAction verticalAction(const Bullet& b);

// Our four factory patterns: 30 bullets of 6 actions, as the text of a ".cur" file.
std::string factoryPatternText(std::size_t pattern);
// The bullets of a factory pattern (for the chart and tests).
std::vector<Bullet> factoryPatternBullets(std::size_t pattern);

class PatternStore {
public:
    // deviceFolder: the mouse folder; programFolder: where the factory ".cur" files are.
    PatternStore(std::filesystem::path deviceFolder, std::filesystem::path programFolder);

    // With no pattern entries in "msMacro.ini": writes them and copies the factory files into the
    // mouse folder, never over a file already there.
    void prepare();

    // "CURSORNAME"/g + ".cur" (a name that is not a safe file name falls back to "name_<g+1>").
    std::filesystem::path patternPath(std::size_t pattern) const;
    std::filesystem::path factoryPath(std::size_t pattern) const;

    // A bullet whose lines are missing or do not parse reads as zeros.
    Bullet load(std::size_t pattern, std::size_t bullet) const;
    // Writes the bullet's three actions (all three, so a damaged bullet becomes whole again).
    // Missing actions below them become empty records and the count grows to cover the bullet.
    bool save(std::size_t pattern, std::size_t bullet, const Bullet& value);
    // The factory file over the slot's file.
    bool reset(std::size_t pattern);

    enum class ImportStatus { Ok, TooManyActions, ReadFailed, WriteFailed };
    // "message_text_18" above 180 actions.
    ImportStatus importFile(std::size_t pattern, const std::filesystem::path& source);
    bool exportFile(std::size_t pattern, const std::filesystem::path& target) const;

    // The image of the four patterns; a pattern whose count exceeds 180 (hand-edited) is left
    // out of the whole write with a diagnostic, as is an image above 3072 bytes.
    struct PatternImage {
        std::vector<std::uint8_t> bytes; // empty: nothing to send
        std::string problem;             // why nothing is sent, for the diagnostic line
    };
    PatternImage buildImage() const;
    // Begin, 0x17, end. Nothing to send is success.
    Download download(DeviceChannel& channel) const;

private:
    std::filesystem::path index() const;
    std::filesystem::path folder_;
    std::filesystem::path program_;
};

} // namespace kavrel::macros
