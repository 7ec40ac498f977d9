// The program's entry: crash reporting, the single-instance hand-over (before any database work), the
// database, the application state, the hooks and the event loop.
#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas/pasted_files.h"
#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "config/service_settings.h"
#include "core/broken_pipe.h"
#include "core/framework_errors.h"
#include "core/process_runner.h"
#include "core/startup_trace.h"
#include "core/task_pool.h"
#include "exchange/import_staging.h"
#include "main/app_state.h"
#include "main/command_table.h"
#include "main/crash_reporter.h"
#include "main/diagnostics_settings.h"
#include "main/dispatcher.h"
#include "main/invoke_guard.h"
#include "main/setup.h"
#include "main/window_events.h"
#include "main/workbench_runtime.h"
#include "platform/gtk/gtk_app.h"
#include "storage/database_init.h"
#include "storage/file_names.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/store/workbench_migration.h"

namespace {

[[noreturn]] void fail_start(const std::string& message) {
  fmt::print(stderr, "{}\n", message);
  flush_crash_reporter(std::chrono::seconds(2));
  std::_Exit(101);
}

void set_environment(const char* name, const char* value) {
  if (setenv(name, value, 1) != 0) fail_start(fmt::format("Failed to set environment variable {}={}", name, value));
}

// Touches every compiled value once on a thread with 8 MiB of stack, as the context build does.
void* context_thread_main(void*) {
  try {
    (void)config::windows();
    (void)config::csp_directives();
    (void)config::embedded_ui_assets();
    (void)config::updater();
  } catch (...) {
    fmt::print(stderr, "the generated context failed during its creation\n");
    std::_Exit(101);
  }
  return nullptr;
}

void build_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, context_thread_main, nullptr) != 0) fail_start("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

std::string current_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: the disposition is the whole process's.
  ignore_broken_pipe_signal();
  // Children live in process groups of their own, which a signal that ends the program would not reach.
  end_child_processes_on_termination_signals();
  startup_mark("main");
  init_crash_reporter({.dsn = service_settings::crash_report_dsn(),
                       .release = crash_report_release_name(),
                       .environment = "production",
                       .max_breadcrumbs = 100,
                       .before_send = filter_crash_report});

  set_environment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--disable-background-timer-throttling");
  set_environment("WEBVIEW2_USE_VISUAL_HOSTING_FOR_OWNED_WINDOWS", "1");

  std::vector<std::string> args(argv, argv + argc);
  bool automation = false;
  for (size_t i = 1; i < args.size(); ++i) automation = automation || args[i] == "--automation";

  // A second start hands over before it opens or migrates anything.
  GtkApp app(automation);
  if (app.register_is_remote()) return app.forward(argc, argv);
  startup_mark("single instance checked");
  app.start_windows(argc, argv);

  // Storage migrates its own tables; the subsystems that own other tables hand their steps in.
  const TableMigration table_migrations[] = {migrate_workbench_tables};
  auto database = init_database(table_migrations);
  if (!database) fail_start("Failed to initialize database: " + database.error());
  // No import runs yet: whatever staging is left was left by a run that was killed.
  remove_leftover_import_staging(attachments_dir());
  startup_mark("database ready");

  std::optional<std::string> pending = find_vsq_argument(args);
  if (pending) pending = resolve_against(*pending, current_folder());
  static AppState state(std::move(*database), std::move(pending));
  static const Dispatcher dispatcher(build_command_table());
  Host& host = app.host();
  install_workbench_runtime(state, host, program_runtime_settings());
  // Runs an earlier start left under way (it was killed or crashed) end as a closing program ends them.
  if (auto ended = end_runs_left_running(*state.workbench_runtime, app_closing_reason); !ended)
    fmt::print(stderr, "[workbench] Failed to end runs left running: {}\n", ended.error());

  build_context();

  AppCallbacks callbacks;
  callbacks.on_command = [&host](std::string label, std::string name, CommandArgs args, Responder respond) {
    if (auto refusal = invoke_guard(label, name, args)) {
      respond(fail(*refusal));
      return;
    }
    CommandRequest request{name, std::move(args), respond};
    if (!dispatcher.dispatch(std::move(request), {state, host})) respond(fail(framework_errors::command_not_found(name)));
  };
  callbacks.on_close_requested = [&host](std::string label) { return handle_close_requested(state, host, label); };
  callbacks.on_hide_requested = [&host](std::string label) { return handle_hide_requested(state, host, label); };
  callbacks.on_second_instance = [&host](std::vector<std::string> second_args, std::string cwd) {
    on_second_instance(host, second_args, cwd);
  };
  callbacks.on_setup = [&host]() -> Status {
    return setup_app(state, host, [](uint64_t age) { return cleanup_paste_temp_dir(age); });
  };
  return app.run(std::move(callbacks), argc, argv);
}
