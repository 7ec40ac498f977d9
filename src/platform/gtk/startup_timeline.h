#pragma once
// The host's part of the start-up timeline (core/startup_trace.h): page loads, the reveal, the first
// mapped and drawn frames, and the page's own resource and paint timings.
#include <webkit2/webkit2.h>

namespace gtk_host {

struct AppWindow;

// Marks the loads of the window's view (started, committed, finished), while tracing is on.
void trace_page_loads(AppWindow& window);
// Marks the show of `window` now, then its first map and draw, and prints the page's timings.
void trace_first_frames(AppWindow& window);

}  // namespace gtk_host
