#pragma once
// Text helpers that need more of Unicode than ASCII.
#include <filesystem>
#include <string>
#include <string_view>

// Removes Unicode White_Space characters from both ends.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);
[[nodiscard]] bool is_unicode_whitespace_only(std::string_view text);

// The full Unicode lower-case mapping of a UTF-8 text (invalid bytes become U+FFFD).
[[nodiscard]] std::string unicode_lower(std::string_view text);

// The Unicode upper-case mapping of a UTF-8 text (invalid bytes become U+FFFD); "ß" becomes "SS".
[[nodiscard]] std::string unicode_upper(std::string_view text);

// A path as text: its bytes as UTF-8, invalid sequences replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// "{system text} (os error N)".
[[nodiscard]] std::string os_error_text(int code);
[[nodiscard]] std::string os_error_text(const std::error_code& error);
