#pragma once
#include "main/command.h"

// The Workbench commands that drive Codex runs and the Codex account: sending a message or starting a
// run, approving, interrupting and steering a run, and the account's status, sign-in, cancel and
// sign-out. All but approving run as tasks: they wait for a Codex server or read the run's folder.
void register_workbench_run_commands(CommandTable& table);
