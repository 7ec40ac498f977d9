/*
 * Turns named commands with JSON arguments into calls on the Workmate chat and file functions. A
 * body reads its arguments first and stops at the first that fails, then makes one call and
 * answers a record as JSON, rows as an array or a bare status as null. Chat commands run on the
 * main thread with the database from the application state; the two file commands run as tasks and
 * use nothing from the context.
 */
#include "main/commands/workmate_commands.h"

#include "main/app_state.h"
#include "workmate/workmate_chats.h"
#include "workmate/workmate_files.h"

namespace {

// Success has no value to carry, so it is answered as JSON null.
Result<Json> done(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

// No rows give an empty array, not null, because the output starts as an array. A failed query
// keeps its error and so cannot look like an empty list.
template <class T>
Result<Json> list_json(Result<std::vector<T>> rows) {
  if (!rows) return fail(std::move(rows).error());
  Json out = Json::array();
  for (const T& row : *rows) out.push_back(to_json(row));
  return out;
}

// The name must be new to the whole table, not just to this group, because Dispatcher throws on a
// duplicate.
void add(CommandTable& table, const char* name, CommandMode mode, CommandBody body) {
  table.push_back({name, mode, std::move(body)});
}

void register_chat_commands(CommandTable& table) {
  // Bodies in this mode run inside Dispatcher::dispatch, so a slow query holds up its caller.
  constexpr CommandMode main = CommandMode::main_thread;
  add(table, "get_workmate_chats", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto idea_id = TRY(args.text("ideaId"));
    // Leaving the flag out counts as false, so a call with only ideaId passes false.
    bool archived = TRY(args.optional_boolean("archived")).value_or(false);
    return list_json(get_workmate_chats(*c.state.db, idea_id, archived));
  });
  add(table, "create_workmate_chat", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto idea_id = TRY(args.text("ideaId"));
    auto title = TRY(args.text("title"));
    return to_json(TRY(create_workmate_chat(*c.state.db, idea_id, title)));
  });
  add(table, "update_workmate_chat_title", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    auto title = TRY(args.text("title"));
    return done(update_workmate_chat_title(*c.state.db, id, title));
  });
  add(table, "archive_workmate_chat", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    return done(set_workmate_chat_archived(*c.state.db, TRY(args.text("id")), true));
  });
  add(table, "unarchive_workmate_chat", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    return done(set_workmate_chat_archived(*c.state.db, TRY(args.text("id")), false));
  });
  add(table, "delete_workmate_chat", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    return done(delete_workmate_chat(*c.state.db, TRY(args.text("id"))));
  });
  add(table, "get_workmate_messages", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    return list_json(get_workmate_messages(*c.state.db, TRY(args.text("chatId"))));
  });
  add(table, "add_workmate_message", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto chat_id = TRY(args.text("chatId"));
    auto role = TRY(args.text("role"));
    auto content = TRY(args.text("content"));
    auto metadata = TRY(args.optional_text("metadata"));
    return to_json(TRY(add_workmate_message(*c.state.db, chat_id, role, content, metadata)));
  });
  add(table, "delete_workmate_messages_from", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto chat_id = TRY(args.text("chatId"));
    auto message_id = TRY(args.text("messageId"));
    return done(delete_workmate_messages_from(*c.state.db, chat_id, message_id));
  });
  add(table, "update_workmate_message_metadata", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    auto metadata = TRY(args.optional_text("metadata"));
    return to_json(TRY(update_workmate_message_metadata(*c.state.db, id, metadata)));
  });
}

// Whole files are read and written off the main thread, so no window waits on the disk.
void register_file_commands(CommandTable& table) {
  add(table, "wm_read_file", CommandMode::task, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    // The inner TRY stops at a bad argument and the outer one at a failed read.
    return Json(TRY(workmate_read_file(TRY(args.text("path")))));
  });
  add(table, "wm_write_file", CommandMode::task, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto path = TRY(args.text("path"));
    // Both arguments are read before the write starts, so a missing one leaves the file untouched.
    auto contents = TRY(args.text("contents"));
    return done(workmate_write_file(path, contents));
  });
}

}  // namespace

void register_workmate_commands(CommandTable& table) {
  register_chat_commands(table);
  register_file_commands(table);
}
