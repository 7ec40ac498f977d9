#pragma once
// Strict readers of the JSON records that the Workbench keeps in columns and receives as arguments: a
// known member must have its type, may not be missing (unless it has a default) and may not stand twice;
// members with other names are skipped whatever they hold, however often.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

// The members of one object, by name. The path names the object inside the parsed text, so that a
// member that stood twice in the text is refused even though the value kept only its last copy.
class RecordReader {
 public:
  using Paths = std::vector<std::vector<std::string>>;

  // Fails with "invalid type: {found}, expected {expected}" when `value` is not an object.
  [[nodiscard]] static Result<RecordReader> open(const Json& value, std::string_view expected,
                                                 const Paths* repeated = nullptr, std::vector<std::string> path = {});

  // The member's value, or null when absent; a repeated member fails with "duplicate field `{}`".
  [[nodiscard]] Result<const Json*> member(std::string_view key) const;
  // "missing field `{}`" when absent.
  [[nodiscard]] Result<const Json*> required(std::string_view key) const;
  [[nodiscard]] Result<RecordReader> nested(std::string_view key, const Json& value, std::string_view expected) const;

  [[nodiscard]] static Result<std::string> text(const Json& value);
  [[nodiscard]] static Result<std::optional<std::string>> optional_text(const Json& value);
  [[nodiscard]] static Result<bool> flag(const Json& value);
  [[nodiscard]] static Result<std::optional<double>> optional_number(const Json& value);
  [[nodiscard]] static Result<std::vector<std::string>> texts(const Json& value);

 private:
  RecordReader(const Json& object, const Paths* repeated, std::vector<std::string> path)
      : object_(object), repeated_(repeated), path_(std::move(path)) {}
  const Json& object_;
  const Paths* repeated_;
  std::vector<std::string> path_;
};

// One JSON text parsed for a record reader: only white space may surround the value. Members that stood
// twice in one object are listed by their path (array elements count as "[]").
struct RecordText {
  Json value;
  RecordReader::Paths repeated;
};
[[nodiscard]] Result<RecordText> parse_record_text(std::string_view text);
