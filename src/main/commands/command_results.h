#pragma once
// A command body's outcome as its JSON answer: a record through its to_json, a Status as null.
#include <type_traits>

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

inline Result<Json> done(Status status) {
  if (!status) return fail(std::move(status).error());
  return Json(nullptr);
}
