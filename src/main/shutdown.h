#pragma once
// Ending the program: the Workbench sessions, the Workmate Codex servers and every child process first.
#include <string_view>

#include "core/result.h"

struct AppState;
class Host;

// Stops every Workbench session with the reason (nothing before the Workbench runtime is installed); goes
// on past a failure and gives the first.
[[nodiscard]] Status shutdown_workbench_sessions(AppState& state, std::string_view reason);

// Stops the Workbench sessions (ignoring the answer), ends every Workmate Codex server and ends the
// process with code 0.
void shutdown_and_exit(AppState& state, Host& host);
