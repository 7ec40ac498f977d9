#include "core/startup_trace.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

bool startup_trace_enabled() {
  static const bool enabled = std::getenv("ELVORA_STARTUP_TRACE") != nullptr;
  return enabled;
}

void startup_mark(std::string_view what) {
  if (!startup_trace_enabled()) return;
  // steady_clock is CLOCK_MONOTONIC, the clock a benchmark that started the program reads too.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  fmt::print(stderr, "[Startup] {} {}\n", ns.count(), what);
  std::fflush(stderr);
}
