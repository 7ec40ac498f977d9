#include "main/window_events.h"

#include <filesystem>

#include "capture/capture_window.h"
#include "main/app_state.h"
#include "main/canvas_quit.h"
#include "main/main_window.h"
#include "platform/host.h"
#include "printing/print_preview.h"

namespace {

constexpr const char* open_vsq_file_event = "open-vsq-file";

}  // namespace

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

std::string resolve_against(const std::string& path, const std::string& cwd) {
  std::filesystem::path given(path);
  if (given.is_absolute() || cwd.empty()) return path;
  return (std::filesystem::path(cwd) / given).lexically_normal().string();
}

void on_second_instance(Host& host, const std::vector<std::string>& args, const std::string& cwd) {
  if (auto vsq = find_vsq_argument(args)) host.emit(open_vsq_file_event, Json(resolve_against(*vsq, cwd)));
  show_main_window(host);
}
