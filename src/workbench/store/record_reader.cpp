/*
 * Checks parsed JSON against the types a record expects and turns mismatches into error texts.
 * Text goes through parse_record_text, which keeps the paths of repeated members beside the value;
 * a reader opened with that list can refuse them on lookup. Lookup and type conversion are
 * separate steps, so callers decide what an absent member means.
 */
#include "workbench/store/record_reader.h"

#include <algorithm>

#include <fmt/format.h>

namespace {

// The last return covers objects, the one kind left after the tests above.
std::string describe(const Json& found) {
  if (found.is_string()) return fmt::format("string \"{}\"", found.get_ref<const std::string&>());
  if (found.is_boolean()) return fmt::format("boolean `{}`", found.get<bool>() ? "true" : "false");
  if (found.is_number_integer()) return fmt::format("integer `{}`", json_dump(found));
  if (found.is_number_float()) return fmt::format("floating point `{}`", json_dump(found));
  if (found.is_null()) return "null";
  if (found.is_array()) return "sequence";
  return "map";
}

// "invalid type: {found}, expected {expected}", the found value described as in "string \"x\"".
std::string invalid_type_text(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

}  // namespace

Result<RecordText> parse_record_text(std::string_view text) {
  auto parsed = TRY(parse_json_noting_repeats(text));
  return RecordText{std::move(parsed.value), std::move(parsed.repeated)};
}

// The reader keeps a reference to the value and a pointer to the repeats, so both must outlive it.
Result<RecordReader> RecordReader::open(const Json& value, std::string_view expected, const Paths* repeated,
                                        std::vector<std::string> path) {
  if (!value.is_object()) return fail(invalid_type_text(value, expected));
  return RecordReader(value, repeated, std::move(path));
}

Result<const Json*> RecordReader::member(std::string_view key) const {
  if (repeated_) {
    // In a reader whose path is {"panelSizes"}, the key "sidebar" is looked up as {"panelSizes",
    // "sidebar"}, so a "sidebar" repeated elsewhere does not count.
    std::vector<std::string> wanted = path_;
    wanted.emplace_back(key);
    if (std::find(repeated_->begin(), repeated_->end(), wanted) != repeated_->end())
      return fail(fmt::format("duplicate field `{}`", key));
  }
  auto it = object_.find(key);
  // Null here means absent; a member holding JSON null gives a pointer to that null value. The
  // pointer leads into the object and lives no longer than it does.
  return it == object_.end() ? nullptr : &*it;
}

Result<const Json*> RecordReader::required(std::string_view key) const {
  const Json* value = TRY(member(key));
  if (!value) return fail(fmt::format("missing field `{}`", key));
  return value;
}

// Passes on the same repeats with the path one key deeper; without that, repeats inside the nested
// object would go unnoticed.
Result<RecordReader> RecordReader::nested(std::string_view key, const Json& value, std::string_view expected) const {
  std::vector<std::string> path = path_;
  path.emplace_back(key);
  return open(value, expected, repeated_, std::move(path));
}

Result<std::string> RecordReader::text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> RecordReader::optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  return std::optional<std::string>(TRY(text(value)));
}

Result<bool> RecordReader::flag(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type_text(value, "a boolean"));
  return value.get<bool>();
}

Result<std::optional<double>> RecordReader::optional_number(const Json& value) {
  if (value.is_null()) return std::optional<double>();
  // Integers pass as well, so 280 is read as 280.0.
  if (!value.is_number()) return fail(invalid_type_text(value, "f64"));
  return std::optional<double>(value.get<double>());
}

Result<std::vector<std::string>> RecordReader::texts(const Json& value) {
  if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
  std::vector<std::string> out;
  // One item that is not a string fails the whole list.
  for (const Json& item : value) out.push_back(TRY(text(item)));
  return out;
}
