#pragma once
// UTF-8 text as code points, for the rules that count or classify characters rather than bytes (checking
// a text without decoding it: is_utf8 of core/utf8.h).
#include <optional>
#include <string>
#include <string_view>

// The code points of a valid UTF-8 text; none for invalid input (overlong forms, surrogates, values above
// U+10FFFF, cut sequences).
[[nodiscard]] std::optional<std::u32string> to_code_points(std::string_view text);
[[nodiscard]] std::string from_code_points(std::u32string_view code_points);
// U+0000 to U+001F and U+007F to U+009F.
[[nodiscard]] constexpr bool is_control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
