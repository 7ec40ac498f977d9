#pragma once
// Strict base64 in the standard alphabet (RFC 4648: A-Z, a-z, 0-9, "+", "/") with "=" padding.
#include <string>
#include <string_view>

#include "core/result.h"

// Padded encoding; the empty input gives the empty text.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// Decodes only canonical input: padding present and exact, no white space or other characters, spare
// bits of the last symbol zero. The error is one of "Invalid symbol {byte}, offset {index}.",
// "Invalid input length: {n}", "Invalid last symbol {byte}, offset {index}." and "Invalid padding";
// scanning runs left to right, so the first bad byte is the one named.
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);
