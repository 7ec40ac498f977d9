#pragma once
// The Workbench panel's state as kept per workbench, and the Workbench record that carries it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "workbench/store/workbench_records.h"

struct WorkbenchPanelSizes {
  std::optional<double> sidebar;
  std::optional<double> bottom;
};

struct WorkbenchUiState {
  std::vector<std::string> open_tabs;
  std::optional<std::string> active_path;
  std::string selected_agent;
  std::string selected_model;
  std::string reasoning_effort;
  std::string access_mode;
  std::optional<std::string> selected_run_id;
  std::optional<std::string> selected_chat_id;
  bool chat_open = true;
  std::string sidebar_view;
  std::string diff_panel_mode;
  WorkbenchPanelSizes panel_sizes;
};

struct Workbench {
  std::string id;
  std::string idea_id;
  std::string title;
  WorkbenchWorkspaceRef workspace;
  std::string workspace_key;  // worked out when the row is read, never stored
  WorkbenchUiState ui_state;
  std::string created_at;
  std::string updated_at;
  bool missing = false;  // a folder is linked and nothing at all is found at its path
};

// The state of a new workbench (sizes 280 and 260).
[[nodiscard]] WorkbenchUiState default_ui_state();
// Strict reading of a command argument; the error is the reader's message. Missing keys other than
// openTabs and selectedAgent take their defaults (sizes then absent).
[[nodiscard]] Result<WorkbenchUiState> read_ui_state(const Json& value);

// All twelve keys in their fixed order; absent values are null.
[[nodiscard]] Json to_json(const WorkbenchUiState& state);
[[nodiscard]] std::string ui_state_json_text(const WorkbenchUiState& state);

[[nodiscard]] Json to_json(const Workbench& workbench);

// The columns that workbench_from_row reads, in its order; a query adds its WHERE and ORDER BY.
inline constexpr const char* workbench_columns_sql =
    "SELECT id, idea_id, title, workspace_json, ui_state_json, created_at, updated_at\n"
    "FROM workbenches\n";

// A row of workbench_columns_sql. Unreadable JSON columns fall back to the unlinked workspace and the
// default state; selectedAgent is always "codex".
[[nodiscard]] Result<Workbench> workbench_from_row(const Statement& row);

// For the tests of workbench_record.cpp only.
namespace detail {

// Lenient reading of a stored text: anything unreadable gives default_ui_state() as a whole.
[[nodiscard]] WorkbenchUiState read_stored_ui_state(std::string_view text);

}  // namespace detail
