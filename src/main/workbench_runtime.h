#pragma once
// Wires the Workbench Codex runtime into the application state; the Workbench commands reach it there.
#include "workbench/runtime/workbench_app.h"

struct AppState;
class Host;

void install_workbench_runtime(AppState& state, Host& host, RuntimeSettings settings);
