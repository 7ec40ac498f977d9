#pragma once
// JSON values: `Json` keeps key order (records, events); `SortedJson` sorts keys at every depth.
#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// A present value as JSON, else null: `or_null(text)` gives a Json, `or_null<SortedJson>(text)` a SortedJson.
template <class J = Json, class T>
[[nodiscard]] J or_null(const std::optional<T>& value) {
  return value ? J(*value) : J(nullptr);
}

// Appends `text` as a JSON string literal, escaped as the JSON writer escapes (control characters,
// the quote and the backslash; every other byte as it is).
void append_json_string(std::string& out, std::string_view text);

// Parses one JSON text, refusing duplicate object keys and anything but white space after the value.
// The refusal of a text that is no JSON is the JSON library's own message, or with `plain_refusal`
// "the text is not JSON (unreadable at byte {})", the byte where reading gave up, counted from 1.
[[nodiscard]] Result<Json> parse_json_strict(std::string_view text, bool plain_refusal = false);

// Parses like a DOM reader (the last of repeated members wins) and lists where members stood twice in
// one object, by path (array elements count as "[]"); only white space may surround the value.
struct JsonWithRepeats {
  Json value;
  std::vector<std::vector<std::string>> repeated;
};
[[nodiscard]] Result<JsonWithRepeats> parse_json_noting_repeats(std::string_view text);

// Parses leniently (last duplicate wins), as most readers of stored JSON do.
[[nodiscard]] Result<Json> parse_json(std::string_view text);

// A short name of a value's JSON type for error texts: "null", "boolean", "string", "number", ...
[[nodiscard]] std::string json_type_name(const Json& value);

// Compact serialisation that never throws on invalid UTF-8 (bad bytes become U+FFFD).
[[nodiscard]] std::string json_dump(const Json& value);

// Writes JSON text into a value that json_dump writes as it is: for an answer of many megabytes that
// would cost several times its size as a tree. The value is no tree to read, and what is written must
// be one well-formed JSON value.
class JsonTextWriter {
 public:
  void reserve(size_t size);
  // Punctuation, keys and literals, as they are.
  void raw(std::string_view text);
  // A string literal, escaped as append_json_string escapes.
  void string(std::string_view text);
  [[nodiscard]] Json finish() &&;

 private:
  std::vector<std::uint8_t> bytes_;
};
// The same for a SortedJson (only a SortedJson itself, so that other values still convert to Json).
template <std::same_as<SortedJson> J>
[[nodiscard]] std::string json_dump(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}
