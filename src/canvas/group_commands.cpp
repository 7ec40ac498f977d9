/*
 * Reads and writes the groups table, holding the database lock for the whole of each command. The
 * order of the groups lives in order_index alone: creating shifts the existing numbers, reordering
 * overwrites those of the listed ids, and deleting renumbers nothing.
 */
#include "canvas/group_commands.h"

#include "core/time.h"
#include "core/uuid.h"

Result<std::vector<Group>> get_all_groups(Guarded<Database>& db) {
  auto held = TRY(db.lock());
  auto stmt = TRY(held->prepare("SELECT id, name, order_index FROM groups ORDER BY order_index ASC"));
  return query_all<Group>(stmt, read_group_row);
}

Result<Group> create_group(Guarded<Database>& db, std::string_view name) {
  auto held = TRY(db.lock());
  // The shift must come before the insert, or it would move the new row as well. Positions 0, 1, 2
  // become 1, 2, 3, which leaves 0 free.
  auto shift = TRY(held->prepare("UPDATE groups SET order_index = order_index + 1 WHERE order_index >= ?1"));
  shift.bind(1, 0);
  TRY(shift.run());
  Group group{new_uuid_v4(), std::string(name), 0};
  auto insert = TRY(held->prepare("INSERT INTO groups (id, name, order_index, created_at) VALUES (?1, ?2, ?3, ?4)"));
  insert.bind(1, group.id).bind(2, group.name).bind(3, group.order_index).bind(4, now_rfc3339());
  TRY(insert.run());
  return group;
}

Status delete_group(Guarded<Database>& db, std::string_view id) {
  auto held = TRY(db.lock());
  auto stmt = TRY(held->prepare("DELETE FROM groups WHERE id = ?1"));
  stmt.bind(1, id);
  return stmt.run();
}

Status reorder_groups(Guarded<Database>& db, const std::vector<std::string>& ids) {
  auto held = TRY(db.lock());
  for (size_t position = 0; position < ids.size(); ++position) {
    auto stmt = TRY(held->prepare("UPDATE groups SET order_index = ?1 WHERE id = ?2"));
    // An id that matches no group still uses up its number: in {a, unknown, b}, b gets 2.
    stmt.bind(1, static_cast<int64_t>(position)).bind(2, ids[position]);
    TRY(stmt.run());
  }
  return {};
}
