/*
 * Converts a command's JSON arguments into typed C++ values, or into an error that names the
 * command and the key. Each typed getter fetches its value through required or optional, checks
 * the JSON kind and then converts; path and name add their own checks on top of text. The optional
 * getters treat a missing key and null alike, but a present value of the wrong kind is still an
 * error.
 */
#include <fmt/format.h>

#include <limits>

#include "core/framework_errors.h"
#include "core/utf8.h"
#include "main/command.h"

std::string ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return framework_errors::invalid_argument(command_, key, reason);
}

// Describes the offending value together with its kind: the string "7" where a number is expected
// is shown as string "7", which tells it apart from integer `7`.
std::string ArgReader::type_reason(const Json& found, std::string_view expected) {
  std::string shown;
  if (found.is_string()) {
    shown = fmt::format("string \"{}\"", found.get_ref<const std::string&>());
  } else if (found.is_boolean()) {
    shown = fmt::format("boolean `{}`", found.get<bool>() ? "true" : "false");
  } else if (found.is_number_integer()) {
    shown = fmt::format("integer `{}`", json_dump(found));
  } else if (found.is_number_float()) {
    shown = fmt::format("floating point `{}`", json_dump(found));
  } else {
    shown = json_type_name(found);
  }
  return framework_errors::invalid_type_reason(shown, expected);
}

Result<const Json*> ArgReader::optional(std::string_view key) const {
  // A raw byte payload has no keys to look up, so even an optional argument fails here instead of
  // counting as absent.
  if (args_.raw_bytes) return fail(invalid(key, framework_errors::raw_bytes_reason(command_, key)));
  if (!args_.json.is_object()) return nullptr;
  auto it = args_.json.find(key);
  if (it == args_.json.end() || it->is_null()) return nullptr;
  // The pointer leads into args_.json itself, so callers copy out what they want to keep.
  return &*it;
}

Result<const Json*> ArgReader::required(std::string_view key) const {
  if (args_.raw_bytes) return fail(invalid(key, framework_errors::raw_bytes_reason(command_, key)));
  // Arguments that are not an object fall through to the missing-key error.
  if (args_.json.is_object()) {
    auto it = args_.json.find(key);
    if (it != args_.json.end()) return &*it;  // null reaches the kind's type check
  }
  return fail(invalid(key, framework_errors::missing_key_reason(command_, key)));
}

Result<std::string> ArgReader::text(std::string_view key) const {
  const Json* value = TRY(required(key));
  if (!value->is_string()) return fail(invalid(key, type_reason(*value, "a string")));
  return value->get<std::string>();
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  const Json* value = TRY(optional(key));
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return fail(invalid(key, type_reason(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::vector<std::string>> ArgReader::texts(std::string_view key) const {
  const Json* value = TRY(required(key));
  if (!value->is_array()) return fail(invalid(key, type_reason(*value, "a sequence")));
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const Json& item : *value) {
    // One item of another kind fails the whole list; the reason describes that item, not the
    // array.
    if (!item.is_string()) return fail(invalid(key, type_reason(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// JSON text can carry a NUL as an escape, and C interfaces stop at it: "a", NUL, "b" would be
// taken as just "a".
Status ArgReader::refuse_nul(std::string_view key, std::string_view value) const {
  if (value.find('\0') != std::string_view::npos)
    return fail(invalid(key, "the text holds a NUL character, which no path or name may contain"));
  return {};
}

Result<std::string> ArgReader::path(std::string_view key) const {
  std::string value = TRY(text(key));
  TRY(refuse_nul(key, value));
  return value;
}

Result<std::optional<std::string>> ArgReader::optional_path(std::string_view key) const {
  std::optional<std::string> value = TRY(optional_text(key));
  if (value) TRY(refuse_nul(key, *value));
  return value;
}

Result<std::string> ArgReader::name(std::string_view key) const {
  std::string value = TRY(text(key));
  TRY(refuse_nul(key, value));
  // The limit counts code points, not bytes, so "é" uses one character of it although it takes two
  // bytes in UTF-8.
  if (size_t length = count_code_points(value); length > max_name_length)
    return fail(invalid(key, fmt::format("the text has {} characters; at most {} are allowed", length, max_name_length)));
  return value;
}

Result<bool> ArgReader::boolean(std::string_view key) const {
  const Json* value = TRY(required(key));
  if (!value->is_boolean()) return fail(invalid(key, type_reason(*value, "a boolean")));
  return value->get<bool>();
}

Result<std::optional<bool>> ArgReader::optional_boolean(std::string_view key) const {
  const Json* value = TRY(optional(key));
  if (!value) return std::optional<bool>();
  if (!value->is_boolean()) return fail(invalid(key, type_reason(*value, "a boolean")));
  return std::optional<bool>(value->get<bool>());
}

Result<double> ArgReader::number(std::string_view key) const {
  const Json* value = TRY(required(key));
  // Integers pass this check too, so 3 is read as 3.0.
  if (!value->is_number()) return fail(invalid(key, type_reason(*value, "f64")));
  return value->get<double>();
}

Result<int32_t> ArgReader::integer(std::string_view key) const {
  const Json* value = TRY(required(key));
  // Unsigned values come first because is_number_integer is true for them as well, and reading a
  // huge one as int64_t would wrap. 2147483647 is accepted, 2147483648 is refused; a float such as
  // 3.0 matches neither branch and fails as the wrong kind.
  if (value->is_number_unsigned()) {
    auto v = value->get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return static_cast<int32_t>(v);
    return fail(invalid(key, fmt::format("invalid value: integer `{}`, expected i32", v)));
  }
  if (value->is_number_integer()) {
    auto v = value->get<int64_t>();
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(v);
    return fail(invalid(key, fmt::format("invalid value: integer `{}`, expected i32", v)));
  }
  return fail(invalid(key, type_reason(*value, "i32")));
}

Result<uint64_t> ArgReader::count(std::string_view key) const {
  const Json* value = TRY(required(key));
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  // Reached by signed integers. Without the sign test, -1 would turn into 18446744073709551615.
  if (value->is_number_integer()) {
    auto v = value->get<int64_t>();
    if (v >= 0) return static_cast<uint64_t>(v);
    return fail(invalid(key, fmt::format("invalid value: integer `{}`, expected u64", v)));
  }
  return fail(invalid(key, type_reason(*value, "u64")));
}

Result<std::vector<Json>> ArgReader::values(std::string_view key) const {
  const Json* value = TRY(required(key));
  if (!value->is_array()) return fail(invalid(key, type_reason(*value, "a sequence")));
  // The items are copied without a look at their kinds; checking them is left to the caller.
  return std::vector<Json>(value->begin(), value->end());
}
