/*
 * Ties a GtkApplication to the GTK host: the application decides which process is the first
 * instance, and the host owns the windows. `run` registers first and, in a second instance, only
 * forwards the command line. Otherwise it stores the callbacks, starts the windows, runs the setup
 * callback and enters the main loop. The hooks given to the host look callbacks_ up at call time,
 * so start_windows may come before `run`.
 */
#include "platform/gtk/gtk_app.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "config/app_config.h"
#include "core/framework_errors.h"
#include "core/startup_trace.h"

GtkApp::GtkApp(bool automation, const config::EmbeddedAssets& assets)
    : host_(std::make_unique<GtkHost>(assets, automation)) {
  g_set_prgname(std::string(config::package_name).c_str());
  g_set_application_name(std::string(config::product_name).c_str());
  app_ = gtk_application_new(std::string(config::identifier).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(&GtkApp::on_command_line), this);
}

// The host goes first, so that its windows and web context are torn down while the application
// object still exists.
GtkApp::~GtkApp() {
  host_.reset();
  if (app_) g_object_unref(app_);
}

// Success is remembered, so `run` can ask again after an earlier call. If registration fails, a
// second try goes in as non-unique, which finds no other instance; should that fail as well, the
// answer is false and the next call tries afresh.
bool GtkApp::register_is_remote() {
  if (!registered_) {
    GError* error = nullptr;
    // Registering runs "startup" (GTK's own initialisation only) in the first instance.
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
      fmt::print(stderr, "[single-instance] Running without single-instance hand-over: {}\n",
                 error && error->message ? error->message : "unknown error");
      if (error) g_error_free(error);
      g_application_set_flags(G_APPLICATION(app_),
                              static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
      if (!g_application_register(G_APPLICATION(app_), nullptr, nullptr)) return false;
    }
    registered_ = true;
  }
  return g_application_get_is_remote(G_APPLICATION(app_));
}

int GtkApp::forward(int argc, char** argv) { return g_application_run(G_APPLICATION(app_), argc, argv); }

// The result becomes the exit status of the process that forwarded its command line. The arguments
// include the program name as the first entry, and a missing working folder is passed on as empty
// text.
int GtkApp::on_command_line(void*, void* command_line, void* self) {
  auto* app = static_cast<GtkApp*>(self);
  auto* line = static_cast<GApplicationCommandLine*>(command_line);
  // The first instance sees its own command line here too; only a forwarded one is a second start.
  if (!g_application_command_line_get_is_remote(line)) return 0;
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(line);
  if (app->callbacks_.on_second_instance) app->callbacks_.on_second_instance(std::move(args), cwd ? cwd : "");
  return 0;
}

void GtkApp::start_windows(int argc, char** argv) {
  if (windows_started_) return;
  windows_started_ = true;
  // The callbacks are given later, to `run`; the host reaches them through these.
  HostHooks hooks;
  hooks.on_command = [this](std::string label, std::string name, CommandArgs args, Responder respond) {
    if (!callbacks_.on_command) return respond(fail(framework_errors::command_not_found(name)));
    callbacks_.on_command(std::move(label), std::move(name), std::move(args), std::move(respond));
  };
  // With no callback set the answer is false, so the request is not cancelled.
  hooks.on_close_requested = [this](std::string label) {
    return callbacks_.on_close_requested && callbacks_.on_close_requested(std::move(label));
  };
  hooks.on_hide_requested = [this](std::string label) {
    return callbacks_.on_hide_requested && callbacks_.on_hide_requested(std::move(label));
  };
  if (auto started = host_->start(std::move(hooks), std::vector<std::string>(argv, argv + argc)); !started) {
    fmt::print(stderr, "Failed to setup app: {}\n", started.error());
    host_->exit_process(101);
  }
}

int GtkApp::run(AppCallbacks callbacks, int argc, char** argv) {
  if (register_is_remote()) return forward(argc, argv);
  callbacks_ = std::move(callbacks);
  start_windows(argc, argv);
  // Setup runs once the windows exist but before the loop turns, so whatever it posts to the main
  // thread runs after it.
  if (callbacks_.on_setup) {
    if (auto setup = callbacks_.on_setup(); !setup) {
      fmt::print(stderr, "Failed to setup app: {}\n", setup.error());
      host_->exit_process(101);
    }
  }
  startup_mark("setup done");
  // The windows are the host's, not the application's, so the application is held open explicitly.
  g_application_hold(G_APPLICATION(app_));
  if (startup_trace_enabled()) g_idle_add_full(G_PRIORITY_HIGH, [](gpointer) -> gboolean {
    startup_mark("event loop running");
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
  return g_application_run(G_APPLICATION(app_), argc, argv);
}
