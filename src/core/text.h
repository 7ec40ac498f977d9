#pragma once
#include <string>
#include <string_view>

// ASCII-only case helpers: letters a-z and A-Z change, every other byte stays.
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] std::string ascii_upper(std::string_view text);
[[nodiscard]] std::string_view trim_whitespace(std::string_view text);
// True when `text`, lower-cased, ends with ".vsq" (only ASCII letters can lower-case into that suffix).
[[nodiscard]] bool has_vsq_extension(std::string_view text);
