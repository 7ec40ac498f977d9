#pragma once
// The groups of ideas, shown as ordered tabs. Positions are kept only as each command writes them: they
// need not be unique or gap-free.
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "storage/records.h"
#include "storage/sqlite.h"

// Every group by order_index.
[[nodiscard]] Result<std::vector<Group>> get_all_groups(Guarded<Database>& db);
// A new group in the first place; the others move one place on. The name is taken as given.
[[nodiscard]] Result<Group> create_group(Guarded<Database>& db, std::string_view name);
// The group's ideas lose it through the foreign key; an unknown id succeeds.
[[nodiscard]] Status delete_group(Guarded<Database>& db, std::string_view id);
// Numbers the listed groups 0, 1, 2, ... in list order; groups left out keep their positions.
[[nodiscard]] Status reorder_groups(Guarded<Database>& db, const std::vector<std::string>& ids);
