#pragma once
// One line of a Codex App Server as JSON. A streamed line is a small object of texts and objects, and the
// general reader spends most of its time per character on it; this reader takes objects of texts, literals,
// small integers, arrays and objects itself and hands every other line to `parse_json` whole, so its
// answer is always the one `parse_json` gives.
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace codex {

[[nodiscard]] Result<Json> parse_line_json(std::string_view text);

// The direct path alone: the value, or none where it hands the line over (never a different value).
[[nodiscard]] std::optional<Json> parse_line_json_directly(std::string_view text);
// The same with keys sorted: the value `SortedJson::parse` gives, or none.
[[nodiscard]] std::optional<SortedJson> parse_sorted_line_json_directly(std::string_view text);

}  // namespace codex
