/*
 * Registers the commands for a canvas's chats and messages, for reading and writing whole text
 * files, and for the Codex turns of a chat. Chat commands work directly on the state's database
 * from the main thread, while file access and the starting and interrupting of turns run as tasks.
 * A turn is started from a request built out of the arguments together with server settings shared
 * by the whole process. Starting, interrupting and answering a tool call all go through the same
 * `workmate_codex` state and find their turn by chat id, so the front end must send the same id
 * each time.
 */
#include "main/bindings/workmate_bindings.h"

#include "codex/app_server_command.h"
#include "core/paths.h"
#include "main/app_state.h"
#include "main/bindings/command_results.h"
#include "workmate/codex/tool_bridge.h"
#include "workmate/codex/workmate_turn.h"
#include "workmate/workmate_chats.h"
#include "workmate/workmate_files.h"

namespace {

// The bodies capture nothing and take all they need from the reader and the context, so the table
// may outlive this call. Each reads its arguments before it touches the database, so a call with a
// bad argument changes nothing.
void register_chat_commands(CommandTable& table) {
  constexpr CommandMode main = CommandMode::main_thread;
  table.push_back({"get_workmate_chats", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto idea_id = TRY(args.text("ideaId"));
    // Absent or null counts as false: a call with only "ideaId" asks for the chats with `archived`
    // false, and true has to be sent explicitly.
    bool archived = TRY(args.optional_boolean("archived")).value_or(false);
    return list_json(get_workmate_chats(*c.state.db, idea_id, archived));
  }});
  table.push_back({"create_workmate_chat", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto idea_id = TRY(args.text("ideaId"));
    auto title = TRY(args.text("title"));
    return to_json(TRY(create_workmate_chat(*c.state.db, idea_id, title)));
  }});
  table.push_back({"update_workmate_chat_title", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    auto title = TRY(args.text("title"));
    return done(update_workmate_chat_title(*c.state.db, id, title));
  }});
  table.push_back({"archive_workmate_chat", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    // `TRY` inside the argument list returns from the lambda before the outer call is made, so a
    // missing id never reaches the database. Archiving and unarchiving share one function and
    // differ only in the flag.
    return done(set_workmate_chat_archived(*c.state.db, TRY(args.text("id")), true));
  }});
  table.push_back({"unarchive_workmate_chat", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    return done(set_workmate_chat_archived(*c.state.db, TRY(args.text("id")), false));
  }});
  table.push_back({"delete_workmate_chat", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    return done(delete_workmate_chat(*c.state.db, TRY(args.text("id"))));
  }});
  table.push_back({"get_workmate_messages", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    return list_json(get_workmate_messages(*c.state.db, TRY(args.text("chatId"))));
  }});
  table.push_back({"add_workmate_message", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto chat_id = TRY(args.text("chatId"));
    auto role = TRY(args.text("role"));
    auto content = TRY(args.text("content"));
    auto metadata = TRY(args.optional_text("metadata"));
    return to_json(TRY(add_workmate_message(*c.state.db, chat_id, role, content, metadata)));
  }});
  table.push_back({"delete_workmate_messages_from", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto chat_id = TRY(args.text("chatId"));
    auto message_id = TRY(args.text("messageId"));
    return done(delete_workmate_messages_from(*c.state.db, chat_id, message_id));
  }});
  table.push_back({"update_workmate_message_metadata", main, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    // Absent or null metadata is no error: the update still runs and is given no value.
    auto metadata = TRY(args.optional_text("metadata"));
    return to_json(TRY(update_workmate_message_metadata(*c.state.db, id, metadata)));
  }});
}

// Whole files are read and written off the main thread, so no window waits on the disk.
void register_managed_file_commands(CommandTable& table) {
  // The inner `TRY` reads the argument and refuses a path holding NUL; the outer one unwraps the
  // file's text or passes on the read error.
  table.push_back({"wm_read_file", CommandMode::task, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    return Json(TRY(workmate_read_file(TRY(args.path("path")))));
  }});
  table.push_back({"wm_write_file", CommandMode::task, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto path = TRY(args.path("path"));
    // Read with `text` and not `name`, whose limit of 500 characters would refuse ordinary files.
    auto contents = TRY(args.text("contents"));
    return done(workmate_write_file(path, contents));
  }});
}

// The program's chats' servers: the bundled (or, in a source tree, the pinned) Codex, each in an empty
// folder of its own under the per-application data folder.
const WorkmateCodexRuntime& program_codex_runtime() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid. The language makes this initialization safe when two tasks start turns at once. The
  // data folder is looked up only that once, while the lambda works out the server command anew
  // for each folder it is given.
  static const WorkmateCodexRuntime runtime{
      [](const std::filesystem::path& folder) { return codex_app_server_command(program_codex_install(), folder); },
      paths::app_local_data_dir() / "workmate-codex",
      {}};
  return runtime;
}

// Builds the whole request before anything is started. The first failure ends the reading, so a
// turn never begins with part of its arguments.
Result<WorkmateTurnRequest> read_turn_request(const ArgReader& args) {
  WorkmateTurnRequest request;
  request.chat_id = TRY(args.text("chatId"));
  // The list is wrapped back into one JSON value; its items are not looked at here, unlike the
  // tools below.
  request.input = Json(TRY(args.values("input")));
  for (const Json& tool : TRY(args.values("tools"))) {
    auto spec = read_workmate_tool_spec(tool);
    // The parser's error is only the reason; `invalid` adds the key and the command. If the second
    // of three tools is malformed, the whole call fails and the first is dropped with the request.
    // An empty list is accepted and gives a turn without tools.
    if (!spec) return fail(args.invalid("tools", spec.error()));
    request.tools.push_back(std::move(*spec));
  }
  request.model = TRY(args.optional_text("model"));
  request.reasoning_effort = TRY(args.optional_text("reasoningEffort"));
  request.service_tier = TRY(args.optional_text("serviceTier"));
  return request;
}

// A turn start waits for the server's replies and an interrupt may wait on a full pipe: both run as tasks,
// so no window waits on a child process.
void register_codex_commands(CommandTable& table) {
  table.push_back({"start_workmate_codex_turn", CommandMode::task, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    WorkmateTurnRequest request = TRY(read_turn_request(args));
    // The request is complete before the shared server settings are asked for, so a call with bad
    // arguments never causes them to be built.
    return done(start_workmate_turn(c.state.workmate_codex, c.host, program_codex_runtime(), request));
  }});
  table.push_back({"interrupt_workmate_codex_turn", CommandMode::task, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    return done(interrupt_workmate_turn(c.state.workmate_codex, TRY(args.text("chatId"))));
  }});
  // The chat id and request id together say which tool call is being answered, so the front end
  // has to send back both.
  table.push_back({"respond_workmate_codex_tool_call", CommandMode::main_thread,
      [](const ArgReader& args, CommandContext& c) -> Result<Json> {
        auto chat_id = TRY(args.text("chatId"));
        auto request_id = TRY(args.text("requestId"));
        auto content = TRY(args.text("content"));
        // Required, so a missing flag is an error and is never taken for a failed tool.
        bool success = TRY(args.boolean("success"));
        return done(respond_workmate_codex_tool_call(c.state.workmate_codex, chat_id, request_id, {std::move(content), success}));
      }});
}

}  // namespace

// Only appends and does not look at what the table already holds, so a second call on the same
// table would add every entry again.
void register_workmate_commands(CommandTable& table) {
  register_chat_commands(table);
  register_managed_file_commands(table);
  register_codex_commands(table);
}
