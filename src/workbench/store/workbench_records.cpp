/*
 * Turns the Workbench records into JSON and fills them from JSON or SQLite rows. A folder
 * reference arrives either as a ready Json value or as stored text that is parsed first; both ways
 * end in read_workspace, and the workspace key is worked out from the text form. The row readers
 * pick columns by position, so they only suit queries that list their columns in the same order. A
 * failed read travels up through TRY, while workspace_key_from_json turns it into the empty key.
 */
#include "workbench/store/workbench_records.h"

#include "workbench/store/record_reader.h"
#include "workbench/store/workspace_key.h"

namespace {


// Shared by both public readers. `repeated` carries the members that were found twice while a text
// was parsed; it is null when the caller holds a finished Json value and has no such list. An
// empty path passes, as it stands for a workspace without a linked folder, and the provider is not
// compared with local_folder_provider.
Result<WorkbenchWorkspaceRef> read_workspace(const Json& value, const RecordReader::Paths* repeated) {
  auto record = TRY(RecordReader::open(value, "struct WorkbenchWorkspaceRef", repeated));
  WorkbenchWorkspaceRef workspace;
  workspace.provider = TRY(RecordReader::text(*TRY(record.required("provider"))));
  const Json& locator_value = *TRY(record.required("locator"));
  auto locator = TRY(record.nested("locator", locator_value, "struct WorkbenchWorkspaceLocator"));
  workspace.locator.path = TRY(RecordReader::text(*TRY(locator.required("path"))));
  return workspace;
}

}  // namespace

Json to_json(const WorkbenchWorkspaceRef& workspace) {
  return Json{{"provider", workspace.provider}, {"locator", Json{{"path", workspace.locator.path}}}};
}

std::string workspace_json_text(const WorkbenchWorkspaceRef& workspace) { return json_dump(to_json(workspace)); }

Result<WorkbenchWorkspaceRef> read_workspace_ref(const Json& value) {
  auto workspace = TRY(read_workspace(value, nullptr));
  // The system would cut the folder at a NUL, after its checks had passed.
  if (workspace.locator.path.find('\0') != std::string::npos)
    return fail("the text holds a NUL character, which no path or name may contain");
  return workspace;
}

// Goes through parse_record_text because a member given twice can only be noticed while the text
// is parsed. `parsed` has to stay alive during the call, since read_workspace gets its value and
// its list by reference and pointer.
Result<WorkbenchWorkspaceRef> read_workspace_ref_text(std::string_view text) {
  RecordText parsed = TRY(parse_record_text(text));
  return read_workspace(parsed.value, &parsed.repeated);
}

// The read error is dropped on purpose of the return type: callers get a plain string, so one
// unreadable row does not stop a scan over many workbenches.
std::string workspace_key_from_json(std::string_view text) {
  auto workspace = read_workspace_ref_text(text);
  if (!workspace) return "";
  return workspace_key_of_path(workspace->locator.path);
}

Json to_json(const WorkbenchChat& chat) {
  return Json{{"id", chat.id},
              {"workbench_id", chat.workbench_id},
              {"workspace_key", chat.workspace_key},
              {"title", chat.title},
              {"created_at", chat.created_at},
              {"updated_at", chat.updated_at},
              {"archived", chat.archived}};
}

Json to_json(const WorkbenchRun& run) {
  return Json{{"id", run.id},
              {"workbench_id", run.workbench_id},
              {"workspace_key", run.workspace_key},
              {"chat_id", or_null(run.chat_id)},
              {"user_message_id", or_null(run.user_message_id)},
              {"assistant_message_id", or_null(run.assistant_message_id)},
              {"provider", run.provider},
              {"prompt", run.prompt},
              {"status", run.status},
              {"session_id", or_null(run.session_id)},
              {"summary", or_null(run.summary)},
              {"created_at", run.created_at},
              {"updated_at", run.updated_at}};
}

// The payload goes out as a string and not as nested JSON, so a receiver has to parse it a second
// time: a stored {"a":1} arrives as text of seven characters.
Json to_json(const WorkbenchRunEvent& event) {
  return Json{{"id", event.id},
              {"run_id", event.run_id},
              {"sequence", event.sequence},
              {"event_type", event.event_type},
              {"payload", event.payload},
              {"created_at", event.created_at}};
}

Json to_json(const WorkbenchWorktree& worktree) {
  return Json{{"path", worktree.path},
              {"branch", or_null(worktree.branch)},
              {"isCurrent", worktree.is_current},
              {"isMain", worktree.is_main}};
}

// The indexes 0 to 6 follow chat_columns_sql; a column added or moved there must be moved here
// too.
Result<WorkbenchChat> workbench_chat_from_row(const Statement& row) {
  WorkbenchChat chat;
  chat.id = TRY(row.text(0));
  chat.workbench_id = TRY(row.text(1));
  chat.workspace_key = TRY(row.text(2));
  chat.title = TRY(row.text(3));
  chat.created_at = TRY(row.text(4));
  chat.updated_at = TRY(row.text(5));
  chat.archived = lenient_flag(row, 6);
  return chat;
}

// The indexes 0 to 12 follow run_columns_sql. The five optional_text columns are the ones a run
// may lack, such as the session id and summary of a run that was just queued.
Result<WorkbenchRun> workbench_run_from_row(const Statement& row) {
  WorkbenchRun run;
  run.id = TRY(row.text(0));
  run.workbench_id = TRY(row.text(1));
  run.workspace_key = TRY(row.text(2));
  run.chat_id = TRY(row.optional_text(3));
  run.user_message_id = TRY(row.optional_text(4));
  run.assistant_message_id = TRY(row.optional_text(5));
  run.provider = TRY(row.text(6));
  run.prompt = TRY(row.text(7));
  run.status = TRY(row.text(8));
  run.session_id = TRY(row.optional_text(9));
  run.summary = TRY(row.optional_text(10));
  run.created_at = TRY(row.text(11));
  run.updated_at = TRY(row.text(12));
  return run;
}

// The caller prepares and binds the query, with its columns in the order read here. An error in a
// later row discards the events gathered so far, so a caller gets the whole log or none of it.
Result<std::vector<WorkbenchRunEvent>> collect_run_event_rows(Statement& query) {
  std::vector<WorkbenchRunEvent> events;
  while (TRY(query.step())) {
    WorkbenchRunEvent event;
    event.id = TRY(query.text(0));
    event.run_id = TRY(query.text(1));
    event.sequence = TRY(query.integer(2));
    event.event_type = TRY(query.text(3));
    event.payload = TRY(query.text(4));
    event.created_at = TRY(query.text(5));
    events.push_back(std::move(event));
  }
  return events;
}
