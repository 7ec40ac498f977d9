/*
 * Records startup marks for page loads, the main window's first map and draw, and the page's own
 * timings. trace_page_loads hooks a view's load events when tracing is on. trace_first_frames
 * connects one-shot handlers and starts a script in the page, whose JSON answer arrives later in
 * on_page_timings.
 */
#include "platform/gtk/startup_timeline.h"

#include <fmt/format.h>

#include <string>

#include "core/startup_trace.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/gobject_ptr.h"

namespace gtk_host {
namespace {

// Epoch milliseconds of the page's navigation, its resources and its paints, as one JSON text; answered
// once the home page has painted every idea listed (or after a limit), so its marks are among them.
constexpr const char* page_timings_body = R"JS(
  const limit = Date.now() + 20000;
  while (performance.getEntriesByName('elvora:home-listed').length === 0 && Date.now() < limit)
    await new Promise((resolve) => setTimeout(resolve, 20));
  const at = (t) => Math.round((performance.timeOrigin + t) * 1000) / 1000;
  const nav = performance.getEntriesByType('navigation')[0];
  return JSON.stringify({
    timeOrigin: performance.timeOrigin,
    navigation: nav ? {responseEnd: at(nav.responseEnd), domInteractive: at(nav.domInteractive),
                       domContentLoaded: at(nav.domContentLoadedEventEnd), load: at(nav.loadEventEnd)} : null,
    resources: performance.getEntriesByType('resource').map((e) => ({name: e.name, start: at(e.startTime), end: at(e.responseEnd)})),
    paints: [...performance.getEntriesByType('paint'), ...performance.getEntriesByType('mark')]
      .map((e) => ({name: e.name, at: at(e.startTime)})),
  });
)JS";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  // A redirect, the one other load event, gives null and leaves no mark; a commit in the main
  // window reads "main load committed".
  const char* what = event == WEBKIT_LOAD_STARTED ? "started" : event == WEBKIT_LOAD_COMMITTED ? "committed"
                     : event == WEBKIT_LOAD_FINISHED ? "finished" : nullptr;
  if (what) startup_mark(fmt::format("{} load {}", static_cast<AppWindow*>(window)->label(), what));
}

gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer) {
  startup_mark("main drawn");
  // Matches on both function and data, so the null here has to equal the data given when
  // connecting. Returning FALSE afterwards lets the drawing go on.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_draw), nullptr);
  return FALSE;
}

gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
  startup_mark("main mapped");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), nullptr);
  return FALSE;
}

void on_page_timings(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  // A script that threw or could not finish gives null, and the page mark is simply left out.
  if (!value) return;
  if (jsc_value_is_string(value)) {
    GCharPtr text(jsc_value_to_string(value));
    startup_mark(fmt::format("page {}", text.get()));
  }
  g_object_unref(value);
}

}  // namespace

void trace_page_loads(AppWindow& window) {
  // Disconnected with the window's other handlers (by data) when it goes.
  if (startup_trace_enabled()) g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
}

// Works once per process and only for the window labelled "main"; later calls return at once, even
// for a new main window.
void trace_first_frames(AppWindow& window) {
  static bool traced = false;
  if (traced || window.label() != "main") return;
  traced = true;
  startup_mark("main shown");
  g_signal_connect(window.window, "map-event", G_CALLBACK(on_first_map), nullptr);
  // Connected after the view's own draw handler, so the mark falls once the view has drawn itself.
  g_signal_connect_after(window.view, "draw", G_CALLBACK(on_first_draw), nullptr);
  // Returns at once while the script polls every 20 ms, for at most 20 seconds, then rounds times
  // to a thousandth of a millisecond: 1005.12345 becomes 1005.123. The -1 says the body is
  // null-terminated.
  webkit_web_view_call_async_javascript_function(window.view, page_timings_body, -1, nullptr, bridge_world, nullptr,
                                                 nullptr, on_page_timings, nullptr);
}

}  // namespace gtk_host
