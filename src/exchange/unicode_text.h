#pragma once
#include <string>
#include <string_view>

// Local to the exchange code (the Workbench keeps twins of these; a shared home in core would serve both).
namespace exchange {

// Removes characters with the Unicode White_Space property from both ends of a UTF-8 text.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace exchange
