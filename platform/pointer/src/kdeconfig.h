// KConfig files as Plasma writes them: "[Group]" lines and "Key=Value" entries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::pointer::kde {

std::optional<std::string> readValue(const std::filesystem::path& file, std::string_view group, std::string_view key);
// Sets the entry in place, or adds it at the end of its group, or adds the group at the end;
// every other line is kept. The file is replaced atomically.
bool writeValue(const std::filesystem::path& file, std::string_view group, std::string_view key, std::string_view value);

} // namespace kavrel::pointer::kde
