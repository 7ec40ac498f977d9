/*
 * Sorts object members by key in two ways: one builds a new value, the other appends compact text
 * to a single string. Both recurse through objects and arrays and leave array order alone, so
 * {"b":1,"a":[2,1]} becomes {"a":[2,1],"b":1}.
 */
#include "core/sorted_members.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utf8.h"

namespace {

void append_text(std::string& out, std::string_view text) {
  if (is_utf8(text))
    append_json_string(out, text);
  else
    out += json_dump(Json(std::string(text)));  // its bad bytes become U+FFFD, as the writer writes them
}

void append_sorted(std::string& out, const Json& value) {
  if (value.is_object()) {
    std::vector<std::pair<std::string_view, const Json*>> members;
    members.reserve(value.size());
    // Holds views and pointers into the value instead of copies, so the value must stay unchanged
    // until its text is written.
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
    // Compares bytes, not letters by locale: "B" comes before "a", and "a" before "ab".
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    for (size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      append_text(out, members[i].first);
      out += ':';
      append_sorted(out, *members[i].second);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      append_sorted(out, value[i]);
    }
    out += ']';
  } else if (value.is_string()) {
    append_text(out, value.get_ref<const std::string&>());
  } else {
    out += json_dump(value);  // numbers, booleans and null as the writer writes them
  }
}

}  // namespace

Json with_sorted_members(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(with_sorted_members(item));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  // Inserting in sorted order is what sets the result's order, so this relies on Json objects
  // keeping insertion order.
  for (const std::string& key : keys) out[key] = with_sorted_members(value.at(key));
  return out;
}

std::string sorted_json_dump(const Json& value) {
  std::string out;
  append_sorted(out, value);
  return out;
}
