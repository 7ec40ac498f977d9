/*
 * Builds one shared runtime object and gives it to the state and to the session-stopping callback;
 * the hook for a deleted chat finds it again through the state.
 */
#include "main/workbench_runtime.h"

#include "main/app_state.h"
#include "main/commands/workbench_commands.h"
#include "workbench/runtime/session_stop.h"

void install_workbench_runtime(AppState& state, Host& host, RuntimeSettings settings) {
  auto app = std::shared_ptr<WorkbenchApp>(new WorkbenchApp{host, state.db, state.workbench_sessions,
                                                            state.workbench_queued_runs, state.workbench_run_index,
                                                            state.codex_account, state.codex_login,
                                                            std::move(settings)});
  state.workbench_runtime = app;
  // Captures the shared pointer, so the runtime lives as long as this callback does.
  state.stop_workbench_session = [app](const std::string& workbench_id, std::string_view reason) -> Status {
    return stop_workspace_session(*app, workbench_id, std::string(reason));
  };
  // Captures nothing and looks the runtime up on each call.
  workbench_chat_run_ender() = [](CommandContext& context, const WorkbenchChat& chat) {
    if (auto runtime = context.state.workbench_runtime) end_chat_runs(*runtime, chat.id, chat_deleted_reason);
  };
}
