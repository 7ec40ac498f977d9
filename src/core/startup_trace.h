#pragma once
// A start-up timeline for the start-up benchmark: with ELVORA_STARTUP_TRACE set in the environment, each
// mark prints "[Startup] <monotonic ns> <what>" to standard error; without it a mark costs one branch.
#include <string_view>

[[nodiscard]] bool startup_trace_enabled();
void startup_mark(std::string_view what);
