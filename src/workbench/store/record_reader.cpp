#include "workbench/store/record_reader.h"

#include <algorithm>

#include <fmt/format.h>

namespace {

std::string describe(const Json& found) {
  if (found.is_string()) return fmt::format("string \"{}\"", found.get_ref<const std::string&>());
  if (found.is_boolean()) return fmt::format("boolean `{}`", found.get<bool>() ? "true" : "false");
  if (found.is_number_integer()) return fmt::format("integer `{}`", json_dump(found));
  if (found.is_number_float()) return fmt::format("floating point `{}`", json_dump(found));
  if (found.is_null()) return "null";
  if (found.is_array()) return "sequence";
  return "map";
}

// Builds the value like a DOM parser (the last of repeated members wins) and notes where members repeat.
class RepeatNotingBuilder : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override {
    stack_.push_back({Json::object(), {}});
    return true;
  }
  bool key(string_t& k) override {
    if (stack_.back().value.contains(k)) {
      auto path = current_path();
      path.push_back(k);
      repeated.push_back(std::move(path));
    }
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    stack_.push_back({Json::array(), {}});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

  Json result;
  RecordReader::Paths repeated;
  std::string error;

 private:
  struct Frame {
    Json value;
    std::string key;
  };
  std::vector<std::string> current_path() const {
    std::vector<std::string> path;
    for (size_t i = 0; i + 1 < stack_.size(); ++i) path.push_back(stack_[i].value.is_object() ? stack_[i].key : "[]");
    return path;
  }
  bool put(Json v) {
    if (stack_.empty()) {
      result = std::move(v);
    } else if (stack_.back().value.is_object()) {
      stack_.back().value[stack_.back().key] = std::move(v);
    } else {
      stack_.back().value.push_back(std::move(v));
    }
    return true;
  }
  bool close() {
    Json done = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(done));
  }
  std::vector<Frame> stack_;
};

}  // namespace

std::string invalid_type_text(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

Result<RecordText> parse_record_text(std::string_view text) {
  RepeatNotingBuilder builder;
  bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return RecordText{std::move(builder.result), std::move(builder.repeated)};
}

Result<RecordReader> RecordReader::open(const Json& value, std::string_view expected, const Paths* repeated,
                                        std::vector<std::string> path) {
  if (!value.is_object()) return fail(invalid_type_text(value, expected));
  return RecordReader(value, repeated, std::move(path));
}

Result<const Json*> RecordReader::member(std::string_view key) const {
  if (repeated_) {
    std::vector<std::string> wanted = path_;
    wanted.emplace_back(key);
    if (std::find(repeated_->begin(), repeated_->end(), wanted) != repeated_->end())
      return fail(fmt::format("duplicate field `{}`", key));
  }
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

Result<const Json*> RecordReader::required(std::string_view key) const {
  const Json* value = TRY(member(key));
  if (!value) return fail(fmt::format("missing field `{}`", key));
  return value;
}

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
  if (!value.is_number()) return fail(invalid_type_text(value, "f64"));
  return std::optional<double>(value.get<double>());
}

Result<std::vector<std::string>> RecordReader::texts(const Json& value) {
  if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
  std::vector<std::string> out;
  for (const Json& item : value) out.push_back(TRY(text(item)));
  return out;
}
