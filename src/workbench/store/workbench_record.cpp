/*
 * Converts workbench records between database rows, structs and JSON. The same state reader serves
 * arguments and stored text, but with different strictness: a bad argument returns its error,
 * while bad stored text is replaced by the default state so that the workbench still loads.
 * Building a workbench from a row also works out values that depend on its folder, namely the
 * workspace key and whether the folder is missing.
 */
#include "workbench/store/workbench_record.h"

#include <sys/stat.h>

#include "workbench/store/record_reader.h"
#include "workbench/store/workspace_key.h"

namespace {

// The Codex model of a run that names none.
constexpr const char* default_model = "gpt-5.5";


// Only an absent member takes the fallback; a JSON null is present and fails as not being a
// string.
Result<std::string> text_or(const RecordReader& record, std::string_view key, const char* fallback) {
  const Json* value = TRY(record.member(key));
  if (!value) return std::string(fallback);
  return RecordReader::text(*value);
}

// Here absent and null mean the same: no value.
Result<std::optional<std::string>> optional_text(const RecordReader& record, std::string_view key) {
  const Json* value = TRY(record.member(key));
  if (!value) return std::optional<std::string>();
  return RecordReader::optional_text(*value);
}

// Only openTabs and selectedAgent are required. The other members may be absent, so text saved
// before they existed still reads.
Result<WorkbenchUiState> read_state(const Json& value, const RecordReader::Paths* repeated) {
  auto record = TRY(RecordReader::open(value, "struct WorkbenchUiState", repeated));
  WorkbenchUiState state;
  state.open_tabs = TRY(RecordReader::texts(*TRY(record.required("openTabs"))));
  state.active_path = TRY(optional_text(record, "activePath"));
  state.selected_agent = TRY(RecordReader::text(*TRY(record.required("selectedAgent"))));
  state.selected_model = TRY(text_or(record, "selectedModel", default_model));
  state.reasoning_effort = TRY(text_or(record, "reasoningEffort", "none"));
  state.access_mode = TRY(text_or(record, "accessMode", "default"));
  state.selected_run_id = TRY(optional_text(record, "selectedRunId"));
  state.selected_chat_id = TRY(optional_text(record, "selectedChatId"));
  // When absent, chatOpen keeps the value a new WorkbenchUiState starts with.
  if (const Json* chat_open = TRY(record.member("chatOpen"))) state.chat_open = TRY(RecordReader::flag(*chat_open));
  state.sidebar_view = TRY(text_or(record, "sidebarView", "chats"));
  state.diff_panel_mode = TRY(text_or(record, "diffPanelMode", "lastTurn"));
  if (const Json* sizes_value = TRY(record.member("panelSizes"))) {
    // A panelSizes that is present must be an object, so null fails here. Inside it a null size is
    // allowed and reads as no size, while an absent one keeps its starting value.
    auto sizes = TRY(record.nested("panelSizes", *sizes_value, "struct WorkbenchPanelSizes"));
    if (const Json* sidebar = TRY(sizes.member("sidebar"))) state.panel_sizes.sidebar = TRY(RecordReader::optional_number(*sidebar));
    if (const Json* bottom = TRY(sizes.member("bottom"))) state.panel_sizes.bottom = TRY(RecordReader::optional_number(*bottom));
  }
  return state;
}

}  // namespace

// The texts set here repeat the fallbacks in read_state; change both together, or a fresh state
// and a stored one lacking the member will differ.
WorkbenchUiState default_ui_state() {
  WorkbenchUiState state;
  state.selected_agent = "codex";
  state.selected_model = default_model;
  state.reasoning_effort = "none";
  state.access_mode = "default";
  state.chat_open = true;
  state.sidebar_view = "chats";
  state.diff_panel_mode = "lastTurn";
  state.panel_sizes = {280.0, 260.0};
  return state;
}

// A value that is already parsed holds one copy of each member, so there are no repeats to pass
// on.
Result<WorkbenchUiState> read_ui_state(const Json& value) { return read_state(value, nullptr); }

// The fallback is all or nothing: a stored "chatOpen": "yes" fails the boolean check, and the open
// tabs and selections saved with it are dropped for the defaults too.
WorkbenchUiState detail::read_stored_ui_state(std::string_view text) {
  auto parsed = parse_record_text(text);
  if (!parsed) return default_ui_state();
  auto state = read_state(parsed->value, &parsed->repeated);
  return state ? *state : default_ui_state();
}

// The names must match those read_state looks up, since this text is what gets read back. A
// renamed optional member would silently fall back to its default.
Json to_json(const WorkbenchUiState& state) {
  Json tabs = Json::array();
  for (const std::string& tab : state.open_tabs) tabs.push_back(tab);
  return Json{{"openTabs", std::move(tabs)},
              {"activePath", or_null(state.active_path)},
              {"selectedAgent", state.selected_agent},
              {"selectedModel", state.selected_model},
              {"reasoningEffort", state.reasoning_effort},
              {"accessMode", state.access_mode},
              {"selectedRunId", or_null(state.selected_run_id)},
              {"selectedChatId", or_null(state.selected_chat_id)},
              {"chatOpen", state.chat_open},
              {"sidebarView", state.sidebar_view},
              {"diffPanelMode", state.diff_panel_mode},
              {"panelSizes",
               Json{{"sidebar", or_null(state.panel_sizes.sidebar)},
                    {"bottom", or_null(state.panel_sizes.bottom)}}}};
}

std::string ui_state_json_text(const WorkbenchUiState& state) { return json_dump(to_json(state)); }

// The workbench's own members use snake_case while those inside ui_state use camelCase; readers of
// this JSON depend on both spellings.
Json to_json(const Workbench& workbench) {
  return Json{{"id", workbench.id},
              {"idea_id", workbench.idea_id},
              {"title", workbench.title},
              {"workspace", to_json(workbench.workspace)},
              {"workspace_key", workbench.workspace_key},
              {"ui_state", to_json(workbench.ui_state)},
              {"created_at", workbench.created_at},
              {"updated_at", workbench.updated_at},
              {"missing", workbench.missing}};
}

// Columns are read by position, so the SELECT must give id, idea_id, title, workspace, UI state,
// created_at and updated_at in that order. A column that cannot be read fails the whole row.
Result<Workbench> workbench_from_row(const Statement& row) {
  std::string workspace_text = TRY(row.text(3));
  std::string ui_state_text = TRY(row.text(4));
  Workbench workbench;
  auto workspace = read_workspace_ref_text(workspace_text);
  // A workspace text that cannot be read gives an empty reference, so the workbench loads without
  // its folder instead of failing.
  workbench.workspace = workspace ? *workspace : WorkbenchWorkspaceRef{};
  workbench.ui_state = detail::read_stored_ui_state(ui_state_text);
  // Set after reading, so whatever agent was stored is overridden.
  workbench.ui_state.selected_agent = "codex";
  const std::string& path = workbench.workspace.locator.path;
  struct stat info {};
  // A workbench without a folder is not missing. For one with a folder, any stat failure counts,
  // including a denied permission on the way to it.
  workbench.missing = !path.empty() && ::stat(path.c_str(), &info) != 0;
  // Worked out from the path each time, so it follows the linked folder rather than a stored key.
  workbench.workspace_key = workspace_key_of_path(path);
  workbench.id = TRY(row.text(0));
  workbench.idea_id = TRY(row.text(1));
  workbench.title = TRY(row.text(2));
  workbench.created_at = TRY(row.text(5));
  workbench.updated_at = TRY(row.text(6));
  return workbench;
}
