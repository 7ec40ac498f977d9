#pragma once
// Wires the Workbench Codex runtime into the application state: its handle, the stopping of a
// Workbench's session and the ending of a deleted chat's runs.
#include "workbench/runtime/workbench_app.h"

struct AppState;
class Host;

void install_workbench_runtime(AppState& state, Host& host, RuntimeSettings settings);
