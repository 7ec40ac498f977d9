#pragma once
// Building a JSON object member by member, for values made once per streamed line: a braced list builds
// each member as a two-element array first and copies it, which costs more than parsing the line.
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace codex {

namespace detail {
inline void add_members(Json::object_t&) {}
template <class Value, class... Rest>
void add_members(Json::object_t& members, std::string_view key, Value&& value, Rest&&... rest) {
  members.emplace_back(std::string(key), Json(std::forward<Value>(value)));
  add_members(members, std::forward<Rest>(rest)...);
}
}  // namespace detail

// object_of("a", 1, "b", text): keys and values alternate; the members keep that order.
template <class... KeysAndValues>
[[nodiscard]] Json object_of(KeysAndValues&&... keys_and_values) {
  static_assert(sizeof...(KeysAndValues) % 2 == 0, "keys and values alternate");
  Json out(Json::value_t::object);
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(sizeof...(KeysAndValues) / 2);
  detail::add_members(members, std::forward<KeysAndValues>(keys_and_values)...);
  return out;
}

}  // namespace codex
