#pragma once
// The one application state object. Each part has its own lock and is held only while it is read or
// changed; operations that touch two parts take the locks one after the other, never nested.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/guarded.h"
#include "main/canvas_quit.h"
#include "printing/print_preview_state.h"
#include "storage/sqlite.h"
#include "workbench/runtime/codex_account_status.h"

struct RecorderShared;
struct WorkbenchSession;
struct WorkmateSession;
struct WorkbenchLoginSession;

using SharedDatabase = std::shared_ptr<Guarded<Database>>;

struct AppState {
  AppState(Database db, std::optional<std::string> pending_vsq);

  SharedDatabase db;
  Guarded<std::optional<std::string>> capture_group_context;
  Guarded<std::optional<std::string>> active_capture_shortcut;
  Guarded<std::optional<PrintPreviewState>> print_preview;
  Guarded<std::shared_ptr<RecorderShared>> active_recording;
  Guarded<std::optional<std::thread>> recording_thread;
  Guarded<std::optional<std::chrono::steady_clock::time_point>> recording_started_at;
  Guarded<std::unordered_map<std::string, std::shared_ptr<WorkbenchSession>>> workbench_sessions;
  Guarded<std::unordered_map<std::string, std::shared_ptr<WorkmateSession>>> workmate_sessions;
  // Chats whose Codex turn is being started; a second start of one of them is refused meanwhile.
  Guarded<std::unordered_set<std::string>> workmate_starting;
  // run id -> (workspace key, the flag an interrupt sets to stop the queued run)
  Guarded<std::unordered_map<std::string, std::pair<std::string, std::shared_ptr<std::atomic<bool>>>>>
      workbench_queued_runs;
  Guarded<std::unordered_map<std::string, std::string>> workbench_run_index;
  Guarded<std::unordered_map<std::string, bool>> browser_allow_local;
  Guarded<std::shared_ptr<WorkbenchLoginSession>> codex_login;
  Guarded<CodexAccountStatus> codex_account;
  Guarded<std::optional<std::string>> pending_vsq_path;
  Guarded<std::unordered_set<std::string>> cancelled_imports;
  Guarded<CanvasQuitState> canvas_quit;

  // Stops one Workbench session (installed by the Workbench runtime): records its active run as
  // interrupted with the reason and ends its server's process tree. Shutdown passes each key of
  // `workbench_sessions`; relinking or deleting a workbench passes that workbench's id.
  std::function<Status(const std::string& session_key, std::string_view reason)> stop_workbench_session =
      [](const std::string&, std::string_view) -> Status { return {}; };
};

// The first argument after the program path whose lower-cased text ends with ".vsq", exactly as given.
[[nodiscard]] std::optional<std::string> find_vsq_argument(const std::vector<std::string>& args);
