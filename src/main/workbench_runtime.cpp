#include "main/workbench_runtime.h"

#include "main/app_state.h"

void install_workbench_runtime(AppState& state, Host& host, RuntimeSettings settings) {
  auto app = std::shared_ptr<WorkbenchApp>(new WorkbenchApp{host, state.db, state.workbench_sessions,
                                                            state.workbench_queued_runs, state.workbench_run_index,
                                                            state.codex_account, state.codex_login,
                                                            std::move(settings)});
  state.workbench_runtime = app;
}
