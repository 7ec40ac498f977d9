// A small program on the real application shell and host, for the tests that need a process of their
// own: the single-instance hand-over, setup failure, exit codes, a shortcut held by another program and
// WebDriver automation. Lines on standard output report what happened.
//   host_probe app [--automation] [args...]   the shell with the fixture front end; with
//                                             PROBE_RESTART_LOG set, the first run restarts itself
//                                             through its page's plugin:process|restart; with
//                                             PROBE_ASK set, its main page calls "first" {n: 1} and
//                                             prints "report module|messages <what the call gave>"
//   host_probe exit <code>                    prints "bye" unflushed, then ends through the host
//   host_probe grab <shortcut>                holds a global shortcut until killed
//   host_probe drag <path>                    a window at (0, 0) whose label drags <path> as a file
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/json.h"
#include "fixture_assets.h"
#include "platform/gtk/gtk_app.h"

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Notes this run in the log; the first run then asks its main page to restart the program.
void restart_once(GtkHost& host, const char* log, int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += std::string(i ? " " : "") + argv[i];
  bool first = !std::ifstream(log).good();
  std::ofstream(log, std::ios::app) << line << "\n";
  if (!first) return;
  g_timeout_add(200, [](gpointer data) -> gboolean {
    auto* view = static_cast<GtkHost*>(data)->webview("main");
    webkit_web_view_evaluate_javascript(view, "window.fixtureReady && window.invoke('plugin:process|restart')", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
  }, &host);
}

// Has the main page call a command through the bridge and hand what it got to "report".
void ask_once(GtkHost& host) {
  g_timeout_add(200, [](gpointer data) -> gboolean {
    auto* view = static_cast<GtkHost*>(data)->webview("main");
    webkit_web_view_evaluate_javascript(view, R"(window.fixtureReady && !window.asked && (window.asked = true,
        window.attempt('first', {n: 1}).then((got) => window.invoke('report', got))))", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return G_SOURCE_CONTINUE;
  }, &host);
}

int run_app(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;
  GtkApp app(automation, fixture::assets());
  if (app.register_is_remote()) return app.forward(argc, argv);
  AppCallbacks callbacks;
  callbacks.on_command = [&app](std::string label, std::string name, CommandArgs args, Responder respond) {
    if (name == "report")
      say(std::string("report ") + (app.host().bridge_in_module() ? "module " : "messages ") + json_dump(args.json));
    respond(Json{{"label", label}, {"name", name}, {"args", args.json}});
  };
  callbacks.on_close_requested = [](std::string label) {
    say("close " + label);
    return label == "capture";
  };
  callbacks.on_second_instance = [](std::vector<std::string> args, std::string cwd) {
    say(json_dump(Json{{"args", args}, {"cwd", cwd}}));
  };
  callbacks.on_setup = [&app, argc, argv]() -> Status {
    if (std::getenv("PROBE_SETUP_FAIL")) return fail("no tray here");
    if (const char* log = std::getenv("PROBE_RESTART_LOG")) restart_once(app.host(), log, argc, argv);
    if (std::getenv("PROBE_ASK")) ask_once(app.host());
    say("ready");
    return {};
  };
  return app.run(std::move(callbacks), argc, argv);
}

int run_drag_source(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 2;
  static std::string uri;
  GFile* file = g_file_new_for_path(argv[2]);
  char* text = g_file_get_uri(file);
  uri = text;
  g_free(text);
  g_object_unref(file);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  auto give_uri = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gchar* uris[] = {const_cast<gchar*>(uri.c_str()), nullptr};
    gtk_selection_data_set_uris(data, uris);
  };
  auto mapped = +[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
    say("ready");
    return FALSE;
  };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give_uri), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "app") return run_app(argc, argv);
  if (mode == "exit" && argc > 2) {
    GtkHost host(fixture::assets(), false);
    std::fputs("bye\n", stdout);  // left in the buffer on purpose: exit_process must flush it
    host.exit_process(std::atoi(argv[2]));
  }
  if (mode == "drag" && argc > 2) return run_drag_source(argc, argv);
  if (mode == "grab" && argc > 2) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    GtkHost host(fixture::assets(), false);
    auto grabbed = host.shortcut_register(argv[2], [](bool) { say("pressed"); });
    say(grabbed ? "grabbed" : "error: " + grabbed.error());
    gtk_main();
    return 0;
  }
  std::fputs("usage: host_probe app|exit <code>|grab <shortcut>\n", stderr);
  return 2;
}
