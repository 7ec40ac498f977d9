#pragma once
#include "main/command.h"

// The Workbench commands over its store, linked folder and git: workbenches, chats, messages, run
// listings, preferences, files, diffs, run changes, branches, commit, push and worktrees. The nine
// read-only queries run as tasks whose work goes to the blocking pool. Relinking, deleting a workbench
// and deleting a chat first end its runs through the Workbench runtime. The commands of runs and of the
// Codex account are in workbench_run_bindings.h.
void register_workbench_commands(CommandTable& table);
