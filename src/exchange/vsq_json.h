#pragma once
// The JSON text of canvas files. Keys are sorted by byte order at every depth. Integers are written as
// integers, every other number in its shortest round-trip form with ".0" kept when integral (1e2 gives
// 100.0) and exponents as JavaScript writes them (1e+21, 1.5e-7). Strings escape only '"', '\' and
// control characters (\b \f \n \r \t, others as \u00xx); "/" and non-ASCII characters stay as they are.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

// Two-space indentation, one member or element per line, ": " after keys, no final newline.
[[nodiscard]] std::string write_pretty_sorted_json(const Json& value);
// No white space at all.
[[nodiscard]] std::string write_compact_sorted_json(const Json& value);

// Parses any JSON value (a repeated key keeps its last value), refusing documents nested deeper than
// 128 levels.
[[nodiscard]] Result<Json> parse_json_document(std::string_view text);
