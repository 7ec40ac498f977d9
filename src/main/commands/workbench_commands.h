#pragma once
#include <functional>

#include "main/command.h"
#include "workbench/store/workbench_records.h"

// The Workbench commands over its store, linked folder and git: workbenches, chats, messages, run
// listings, preferences, files, diffs, run changes, branches, commit, push and worktrees. The nine
// read-only queries run as tasks whose work goes to the blocking pool. Commands that need a live Codex
// server (runs, steering, approvals, the Codex account) belong to the runtime.
void register_workbench_commands(CommandTable& table);

// Ends the runs of a chat that is about to be deleted; install_workbench_runtime sets it, nothing to do
// until then. Sessions are stopped through AppState::stop_workbench_session, by Workbench id.
[[nodiscard]] std::function<void(CommandContext& context, const WorkbenchChat& chat)>& workbench_chat_run_ender();
