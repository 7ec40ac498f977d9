#pragma once
// Key order for JSON built at run time that must be written sorted while keeping the `Json` type.
#include <string>

#include "core/json.h"

// A copy of the value whose object members, at every depth, stand in ascending byte order of their keys:
// the order `SortedJson` writes, kept in a `Json`.
[[nodiscard]] Json with_sorted_members(const Json& value);

// The compact text `json_dump(with_sorted_members(value))` gives, written straight from the value
// without the sorted copy.
[[nodiscard]] std::string sorted_json_dump(const Json& value);
