/*
 * Turns JSON values into text and text into JSON values under a fixed nesting limit. Each write
 * function runs a Writer of its own, whose value() picks the form by type and recurses through
 * object() and array(), all appending to one string. Reading first measures the nesting in the raw
 * text, and only then hands it to the parser.
 */
#include "exchange/vsq_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

// Documents nested deeper than this are refused when read, which also bounds the writer's recursion.
constexpr int vsq_json_max_depth = 128;


void write_double(std::string& out, double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? static_cast<size_t>(end - buffer) : 0);
  // Exponents without leading zeros, as JavaScript writes them: 1.5e-7, 1e+21.
  if (auto e = text.find('e'); e != std::string::npos) {
    // Skips the 'e' and the sign, which to_chars writes for either direction. In "1.5e-07" the 'e'
    // is at 3, so index 5 is the zero to erase; the loop keeps the last digit.
    size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  } else if (text.find_first_of(".n") == std::string::npos) {
    // A text with no '.' would read back as an integer, so 100 becomes 100.0. The 'n' in the
    // search set leaves inf and nan without the suffix.
    text += ".0";
  }
  out += text;
}

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void value(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::object: object(v, depth); break;
      case Json::value_t::array: array(v, depth); break;
      case Json::value_t::string: append_json_string(out, v.get_ref<const std::string&>()); break;
      case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
      // Kept apart from the signed case so that values above the int64_t maximum keep their exact
      // digits.
      case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
      case Json::value_t::number_float: write_double(out, v.get<double>()); break;
      default: out += "null"; break;
    }
  }

  std::string out;

 private:
  // Does nothing in compact mode, which lets both layouts share object() and array().
  void newline(int depth) {
    if (!pretty_) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
  }

  void object(const Json& v, int depth) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    // Sorts pointers into `v` rather than copies of the members, so the order doesn't depend on
    // how Json stores its keys.
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : members) {
      if (!first) out.push_back(',');
      first = false;
      newline(depth + 1);
      append_json_string(out, *key);
      out += pretty_ ? ": " : ":";
      value(*member, depth + 1);
    }
    newline(depth);
    out.push_back('}');
  }

  void array(const Json& v, int depth) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const Json& element : v) {
      if (!first) out.push_back(',');
      first = false;
      newline(depth + 1);
      value(element, depth + 1);
    }
    newline(depth);
    out.push_back(']');
  }

  bool pretty_;
};

// The deepest nesting of brackets outside strings.
int nesting_depth(std::string_view text) {
  // Brackets are counted, not matched by kind: [{"a":"[["}] gives 2, as the quoted ones don't
  // count.
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string write_pretty_sorted_json(const Json& value) {
  Writer writer(true);
  writer.value(value, 0);
  return std::move(writer.out);
}

std::string write_compact_sorted_json(const Json& value) {
  Writer writer(false);
  writer.value(value, 0);
  return std::move(writer.out);
}

Result<Json> parse_json_document(std::string_view text) {
  // 128 levels pass and 129 are refused, before parse_json sees the text.
  if (nesting_depth(text) > vsq_json_max_depth)
    return fail(fmt::format("nesting deeper than {} levels", vsq_json_max_depth));
  return parse_json(text);
}
