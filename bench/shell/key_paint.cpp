// Key press to the painted character, with the app windows' input order and without: two windows side by
// side show the same page, one view ordered by ViewInput as the app's are, the other bare. Keys go to each
// in turn through GTK as the X server's would (to the toplevel, then its focused view), with no pointer
// event pending; the page writes the key's character and reports once that frame has been painted.
// Prints the median and 95th percentile (µs) of each and their ratios.
//   key_paint [keys per window] [--warm-up=N]   (under a display)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/view_input.h"
#include "support/bench_timing.h"

namespace {

using Clock = std::chrono::steady_clock;

// The character is written at once; the next frame's callback and the task after it run once the frame
// that shows it has been painted.
constexpr const char* page = R"(<!doctype html><body style="margin:0;font:40px sans-serif">
<div id="out"></div><script>
  addEventListener('keydown', (event) => {
    out.textContent += event.key;
    if (out.textContent.length > 40) out.textContent = event.key;
    requestAnimationFrame(() => setTimeout(() => window.webkit.messageHandlers.painted.postMessage(event.key)));
  });
  addEventListener('load', () => window.webkit.messageHandlers.painted.postMessage('ready'));
</script>)";

struct Side {
  const char* name;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool ready = false;
  std::vector<double> latencies;  // µs
};

struct Run {
  Side sides[2] = {{"ordered"}, {"bare"}};
  gtk_host::ViewInput input;
  long keys = 0, warm_up = 0, sent = 0;
  int turn = 0;
  Clock::time_point pressed;
  bool waiting = false;
};

void send_key(Side& side, GdkEventType type, guint keyval) {
  GdkWindow* window = gtk_widget_get_window(side.window);
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.keyval = keyval;
  event->key.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
  GdkKeymapKey* entries = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &entries, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
  g_free(entries);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(window)));
  gdk_event_set_device(event, keyboard);
  gdk_event_set_source_device(event, keyboard);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

gboolean press_next(gpointer data) {
  auto* run = static_cast<Run*>(data);
  Side& side = run->sides[run->turn];
  const guint keyval = GDK_KEY_a + static_cast<guint>(run->sent % 26);
  run->waiting = true;
  run->pressed = Clock::now();
  send_key(side, GDK_KEY_PRESS, keyval);
  send_key(side, GDK_KEY_RELEASE, keyval);
  return G_SOURCE_REMOVE;
}

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* side_and_run = static_cast<std::pair<Run*, int>*>(data);
  Run& run = *side_and_run->first;
  Side& side = run.sides[side_and_run->second];
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const bool ready = g_strcmp0(text, "ready") == 0;
  g_free(text);
  if (ready) {
    side.ready = true;
    if (run.sides[0].ready && run.sides[1].ready && !run.waiting) g_timeout_add(500, press_next, &run);
    return;
  }
  if (!run.waiting || side_and_run->second != run.turn) return;
  run.waiting = false;
  const double latency = std::chrono::duration<double, std::micro>(Clock::now() - run.pressed).count();
  if (run.sent / 2 >= run.warm_up) side.latencies.push_back(latency);
  ++run.sent;
  run.turn = 1 - run.turn;
  if (run.sent >= 2 * (run.warm_up + run.keys)) {
    gtk_main_quit();
    return;
  }
  // Apart enough that each key meets a page at rest.
  g_timeout_add(30, press_next, &run);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Run run;
  run.keys = argc > 1 ? std::max(10L, std::atol(argv[1])) : 300;
  run.warm_up = 20;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--warm-up=")) run.warm_up = std::max(0L, std::atol(arg.c_str() + 10));
  }
  std::pair<Run*, int> tags[2] = {{&run, 0}, {&run, 1}};
  for (int i = 0; i < 2; ++i) {
    Side& side = run.sides[i];
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), &tags[i]);
    webkit_user_content_manager_register_script_message_handler(content, "painted");
    side.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    if (i == 0) run.input.attach(side.view);
    side.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(side.window), 600, 400);
    gtk_window_move(GTK_WINDOW(side.window), i * 620, 0);
    gtk_container_add(GTK_CONTAINER(side.window), GTK_WIDGET(side.view));
    gtk_widget_show_all(side.window);
    gtk_widget_grab_focus(GTK_WIDGET(side.view));
    webkit_web_view_load_html(side.view, page, "http://localhost/");
  }
  gtk_main();

  const Side& ordered = run.sides[0];
  const Side& bare = run.sides[1];
  const double p50[2] = {quantile(ordered.latencies, 0.5), quantile(bare.latencies, 0.5)};
  const double p95[2] = {quantile(ordered.latencies, 0.95), quantile(bare.latencies, 0.95)};
  std::printf("key press to painted character, %zu keys each: ordered p50 %.0f µs p95 %.0f µs; bare p50 %.0f µs p95 %.0f µs; "
              "ratio p50 %.3f, p95 %.3f\n",
              ordered.latencies.size(), p50[0], p95[0], p50[1], p95[1], p50[0] / p50[1], p95[0] / p95[1]);
  return 0;
}
