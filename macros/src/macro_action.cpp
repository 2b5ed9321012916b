/*
 * Holds single macro actions and moves them to and from a text record of five decimal fields and a
 * free text. The fields are delay low byte, delay high byte, kind, code and isDown, with the text
 * after a final comma. parseRecord accepts what recordText writes and rejects any line with the
 * wrong field count or an out-of-range value.
 */
#include "kavrel/macros/macro_action.h"

#include <array>
#include <charconv>

namespace kavrel::macros {

void MacroAction::setDelay(unsigned ms) {
    // Delays above 65535 ms are clamped; 1000 ms is stored as low byte 232 and high byte 3.
    if (ms > 0xFFFF) ms = 0xFFFF;
    delayLow = static_cast<std::uint8_t>(ms & 0xFF);
    delayHigh = static_cast<std::uint8_t>(ms >> 8);
}

std::string recordText(const MacroAction& a) {
    std::string out;
    out.reserve(24 + a.text.size());
    for (unsigned v : {unsigned(a.delayLow), unsigned(a.delayHigh), unsigned(a.kind), unsigned(a.code),
                       unsigned(a.isDown)}) {
        out += std::to_string(v);
        out += ',';
    }
    out += a.text;
    return out;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal field of at most `max`, blanks around it allowed, one leading '+' allowed.
std::optional<unsigned> field(std::string_view s, unsigned max) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    // from_chars refuses blanks and a '+' sign, so both are stripped first; the digit check then
    // rejects a '-' or empty field, and "  +12 " gives 12.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

} // namespace

std::optional<MacroAction> parseRecord(std::string_view line) {
    // The text is everything after the last comma, so the five numeric fields are found by walking
    // commas backwards from there.
    std::size_t last = line.rfind(',');
    if (last == std::string_view::npos) return std::nullopt;
    MacroAction a;
    a.text.assign(line.substr(last + 1));
    std::string_view rest = line.substr(0, last);
    std::array<std::string_view, 5> parts;
    for (std::size_t i = parts.size(); i-- > 0;) {
        std::size_t comma = rest.rfind(',');
        if (i == 0) {
            if (comma != std::string_view::npos) return std::nullopt; // surplus field in front
            parts[i] = rest;
        } else {
            if (comma == std::string_view::npos) return std::nullopt;
            parts[i] = rest.substr(comma + 1);
            rest = rest.substr(0, comma);
        }
    }
    // Only isDown may go up to 65535; the other four fields must fit in a byte.
    constexpr std::array<unsigned, 5> max = {0xFF, 0xFF, 0xFF, 0xFF, 0xFFFF};
    std::array<unsigned, 5> v{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto f = field(parts[i], max[i]);
        if (!f) return std::nullopt;
        v[i] = *f;
    }
    a.delayLow = std::uint8_t(v[0]);
    a.delayHigh = std::uint8_t(v[1]);
    a.kind = std::uint8_t(v[2]);
    a.code = std::uint8_t(v[3]);
    a.isDown = std::uint16_t(v[4]);
    return a;
}

} // namespace kavrel::macros
