#pragma once
// A command body's outcome as its JSON answer: a record through its to_json, a list of records as an
// array, a Status as null.
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/result.h"

template <class T>
Result<Json> as_json(Result<T> result) {
  if (!result) return fail(std::move(result).error());
  if constexpr (std::is_same_v<T, Json>) {
    return std::move(*result);
  } else {
    return to_json(*result);
  }
}

// Records as a JSON array, each through its to_json (given the record to take apart where it has a
// to_json for that).
template <class T>
Result<Json> list_json(Result<std::vector<T>> rows) {
  if (!rows) return fail(std::move(rows).error());
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(rows->size());
  for (T& row : *rows) out.push_back(to_json(std::move(row)));
  return out;
}

inline Result<Json> done(Status status) {
  if (!status) return fail(std::move(status).error());
  return Json(nullptr);
}
