#include "main/window_events.h"

#include <filesystem>

#include "capture/capture_window.h"
#include "core/process_runner.h"
#include "main/app_state.h"
#include "main/canvas_quit.h"
#include "platform/host.h"
#include "platform/window_raise.h"
#include "printing/print_preview.h"
#include "workbench/runtime/session_stop.h"
#include "workmate/codex/workmate_turn.h"

namespace {

constexpr const char* open_vsq_file_event = "open-vsq-file";
constexpr const char* shutdown_reason = "Elvora is closing.";

}  // namespace

Status shutdown_workbench_sessions(AppState& state, std::string_view reason) {
  if (!state.workbench_runtime) return {};
  return shutdown_workbench_sessions(*state.workbench_runtime, std::string(reason));
}

void shutdown_and_exit(AppState& state, Host& host) {
  (void)shutdown_workbench_sessions(state, shutdown_reason);
  stop_workmate_sessions(state.workmate_codex);
  // What is still running (a git push, its helpers) would outlive the program in its own group.
  end_child_processes();
  host.exit_process(0);
}

bool handle_close_requested(AppState& state, Host& host, std::string_view label) {
  if (label == "main") {
    // The window stays until the quit goes through; an open canvas may still be saving.
    quit_after_canvas_save(state, host);
    return true;
  }
  if (label == "capture") {
    host.emit(capture_close_requested_event, Json(nullptr));
    return true;
  }
  if (label == "print-preview") {
    if (auto taken = take_print_preview(state.print_preview, std::nullopt); taken && *taken)
      remove_preview_pdf((*taken)->path);
    if (host.window_exists("print-host")) (void)host.window_destroy("print-host");
  }
  return false;
}

bool handle_hide_requested(AppState& state, Host& host, std::string_view label) {
  // Without a tray icon nothing would bring the main window back or quit the program: its close quits.
  if (label != "main" || host.tray_host_present()) return false;
  quit_after_canvas_save(state, host);
  return true;
}

void show_main_window(Host& host) {
  if (!host.window_exists("main")) return;
  (void)host.window_unminimize("main");
  (void)host.window_show("main");
  (void)host.window_set_focus("main");
  force_window_to_foreground(host, "main");
}

std::string resolve_against(const std::string& path, const std::string& cwd) {
  std::filesystem::path given(path);
  if (given.is_absolute() || cwd.empty()) return path;
  return (std::filesystem::path(cwd) / given).lexically_normal().string();
}

void on_second_instance(Host& host, const std::vector<std::string>& args, const std::string& cwd) {
  if (auto vsq = find_vsq_argument(args)) host.emit(open_vsq_file_event, Json(resolve_against(*vsq, cwd)));
  show_main_window(host);
}
