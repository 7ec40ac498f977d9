#include "main/shutdown.h"

#include <string>

#include "core/process_runner.h"
#include "main/app_state.h"
#include "platform/host.h"
#include "workbench/runtime/session_stop.h"
#include "workmate/codex/workmate_turn.h"

namespace {

constexpr const char* shutdown_reason = "Elvora is closing.";

}  // namespace

Status shutdown_workbench_sessions(AppState& state, std::string_view reason) {
  if (!state.workbench_runtime) return {};
  return shutdown_workbench_sessions(*state.workbench_runtime, std::string(reason));
}

void shutdown_and_exit(AppState& state, Host& host) {
  (void)shutdown_workbench_sessions(state, shutdown_reason);
  stop_workmate_sessions(state.workmate_codex);
  // What is still running (a git push, its helpers) would outlive the program in its own group.
  end_child_processes();
  host.exit_process(0);
}
