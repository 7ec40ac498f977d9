#pragma once
// Making and letting go of the JSON values of one streamed line cheaply. A braced list builds each member
// as a two-element array first and copies it, which costs more than parsing the line; the destructor of a
// nested value moves every member onto a stack it allocates first.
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

// Empties the value from its leaves up, so that destroying it allocates nothing; below a depth of 64 the
// rest is left to the destructor, which needs no stack of ours for it.
void release(Json& value, int depth = 0);

// Releases the value when the scope ends.
class ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(Json& value) : value_(value) {}
  ~ReleaseAtEnd() { release(value_); }
  ReleaseAtEnd(const ReleaseAtEnd&) = delete;
  ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

 private:
  Json& value_;
};

}  // namespace codex
