/*
 * Empties nested JSON depth first: down to the depth limit, a container is cleared only after its
 * structured members are empty, so their destructors find nothing left to move.
 */
#include "codex/json_object.h"

namespace codex {

namespace {

constexpr int max_release_depth = 64;

}  // namespace

void release(Json& value, int depth) {
  if (depth > max_release_depth) return;
  if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    for (auto& member : members)
      if (member.second.is_structured()) release(member.second, depth + 1);
    members.clear();
  } else if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    for (Json& item : items)
      if (item.is_structured()) release(item, depth + 1);
    items.clear();
  }
}

}  // namespace codex
