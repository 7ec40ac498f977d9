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
#include "main/canvas_quit_state.h"
#include "platform/host.h"
#include "printing/print_preview_state.h"
#include "storage/sqlite.h"
#include "workbench/runtime/codex_account_status.h"
#include "workbench/runtime/runtime_maps.h"
#include "workmate/codex/workmate_codex_state.h"

struct RecorderShared;
struct WorkbenchApp;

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
  // The Workbench runtime's parts, keyed by Workbench id: each Workbench has its own Codex App Server
  // session, also when another Workbench links the same folder.
  Guarded<WorkbenchSessionMap> workbench_sessions;
  WorkmateCodexState workmate_codex;
  Guarded<QueuedRunMap> workbench_queued_runs;  // run id -> (Workbench id, cancel flag)
  Guarded<RunIndexMap> workbench_run_index;     // run id -> Workbench id
  Guarded<std::unordered_map<std::string, bool>> browser_allow_local;
  // The site permissions of each live browser tile's profile, by tile label.
  Guarded<std::unordered_map<std::string, std::shared_ptr<host::SitePermissions>>> browser_tile_permissions;
  Guarded<std::shared_ptr<WorkbenchLoginSession>> codex_login;
  Guarded<CodexAccountStatus> codex_account;
  Guarded<std::optional<std::string>> pending_vsq_path;
  Guarded<std::unordered_set<std::string>> cancelled_imports;
  Guarded<CanvasQuitState> canvas_quit;

  // The Workbench runtime's handle on this state, made by install_workbench_runtime (src/main/
  // workbench_runtime.h); empty until then.
  std::shared_ptr<WorkbenchApp> workbench_runtime;
};

// The first argument after the program path whose lower-cased text ends with ".vsq", exactly as given.
[[nodiscard]] std::optional<std::string> find_vsq_argument(const std::vector<std::string>& args);
