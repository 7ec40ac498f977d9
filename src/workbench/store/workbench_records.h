#pragma once
// The records of the Workbench tables and the linked-folder reference, their row readers and JSON forms.
// Records that mirror a row keep the column names as keys; an optional field is always written (null).
// Workbench messages are storage::ChatMessage, the record that Workmate messages use too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "storage/workmate_rows.h"

inline constexpr const char* local_folder_provider = "local-folder";

struct WorkbenchWorkspaceLocator {
  std::string path;  // empty while no folder is linked
};

struct WorkbenchWorkspaceRef {
  std::string provider = local_folder_provider;
  WorkbenchWorkspaceLocator locator;
};

struct WorkbenchChat {
  std::string id;
  std::string workbench_id;
  std::string workspace_key;
  std::string title;
  std::string created_at;
  std::string updated_at;
  bool archived = false;
};

struct WorkbenchRun {
  std::string id;
  std::string workbench_id;
  std::string workspace_key;
  std::optional<std::string> chat_id;
  std::optional<std::string> user_message_id;
  std::optional<std::string> assistant_message_id;
  std::string provider;
  std::string prompt;
  std::string status;
  std::optional<std::string> session_id;
  std::optional<std::string> summary;
  std::string created_at;
  std::string updated_at;
};

struct WorkbenchRunEvent {
  std::string id;
  std::string run_id;
  int64_t sequence = 0;
  std::string event_type;
  std::string payload;  // the event's JSON as text
  std::string created_at;
};

struct WorkbenchWorktree {
  std::string path;  // exactly as git lists it
  std::optional<std::string> branch;
  bool is_current = false;
  bool is_main = false;
};

// {"provider":...,"locator":{"path":...}}; the compact text is what workspace_json holds.
[[nodiscard]] Json to_json(const WorkbenchWorkspaceRef& workspace);
[[nodiscard]] std::string workspace_json_text(const WorkbenchWorkspaceRef& workspace);
// Strict: both members required with their types, in any order, other members skipped; a member given
// twice (in a text) is refused. The error is the reader's message.
[[nodiscard]] Result<WorkbenchWorkspaceRef> read_workspace_ref(const Json& value);
[[nodiscard]] Result<WorkbenchWorkspaceRef> read_workspace_ref_text(std::string_view text);
// The workspace key of a stored workspace_json, whatever its provider; the empty key when unreadable.
[[nodiscard]] std::string workspace_key_from_json(std::string_view text);

[[nodiscard]] Json to_json(const WorkbenchChat& chat);
[[nodiscard]] Json to_json(const WorkbenchRun& run);
[[nodiscard]] Json to_json(const WorkbenchRunEvent& event);
[[nodiscard]] Json to_json(const WorkbenchWorktree& worktree);

// The columns that the readers below take, in field order; a query adds its WHERE and ORDER BY.
inline constexpr const char* chat_columns_sql =
    "SELECT id, workbench_id, workspace_key, title, created_at, updated_at, COALESCE(archived, 0)\n"
    "FROM workbench_chats\n";
inline constexpr const char* run_columns_sql =
    "SELECT id, workbench_id, workspace_key, chat_id, user_message_id, assistant_message_id, provider, prompt, "
    "status, session_id, summary, created_at, updated_at\n"
    "FROM workbench_runs\n";

// Rows of the column lists above; for chats the last is COALESCE(archived, 0), read leniently.
[[nodiscard]] Result<WorkbenchChat> workbench_chat_from_row(const Statement& row);
[[nodiscard]] Result<WorkbenchRun> workbench_run_from_row(const Statement& row);
// Every row of a run-event query, or the error of the first row that cannot be read.
[[nodiscard]] Result<std::vector<WorkbenchRunEvent>> collect_run_event_rows(Statement& query);

template <class T>
[[nodiscard]] Json records_to_json(const std::vector<T>& records) {
  Json out = Json::array();
  for (const T& record : records) out.push_back(to_json(record));
  return out;
}
