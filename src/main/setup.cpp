/*
 * Prepares the running program: clears old print PDFs, creates the tray icon with its menu,
 * registers the capture shortcut and starts the cleanup of old pasted files in the background.
 * Only a tray failure makes setup fail; trouble with the cleanups or the shortcut is written to
 * stderr and the start goes on.
 */
#include "main/setup.h"

#include <fmt/format.h>

#include <thread>

#include "capture/capture_shortcut.h"
#include "capture/capture_window.h"
#include "core/task_pool.h"
#include "main/app_icon.h"
#include "main/app_state.h"
#include "main/canvas_quit.h"
#include "main/main_window.h"
#include "platform/host.h"
#include "printing/print_pdf_folder.h"

namespace {

// One day in seconds.
constexpr uint64_t startup_paste_temp_max_age_secs = 86400;

}  // namespace

// The ids are those given to the tray items in setup_app, and an unknown id does nothing.
void detail::handle_tray_menu_event(AppState& state, Host& host, const std::string& id) {
  if (id == "quit") {
    quit_after_canvas_save(state, host);
  } else if (id == "quick_capture") {
    raise_capture_window(host);
  } else if (id == "show_dashboard") {
    show_main_window(host);
  }
}

void detail::startup_paste_temp_cleanup(const PasteTempCleanup& cleanup) {
  auto removed = cleanup(startup_paste_temp_max_age_secs);
  if (!removed) {
    fmt::print(stderr, "[paste-temp] Startup cleanup failed: {}\n", removed.error());
  } else if (*removed > 0) {
    fmt::print(stderr, "[paste-temp] Cleaned up {} stale file(s) on startup\n", *removed);
  }
}

namespace {

// Removes the PDFs an earlier run left in the print PDF folder.
void startup_print_pdf_cleanup() {
  auto removed = remove_stale_print_pdfs();
  if (!removed) {
    fmt::print(stderr, "[print-preview] Startup cleanup failed: {}\n", removed.error());
  } else if (*removed > 0) {
    fmt::print(stderr, "[print-preview] Removed {} stale PDF file(s) on startup\n", *removed);
  }
}

}  // namespace

Status setup_app(AppState& state, Host& host, PasteTempCleanup cleanup) {
  // Before any window can print: no preview of an earlier run is still open.
  startup_print_pdf_cleanup();

  host::TraySpec tray;
  tray.tooltip = "Elvora";
  tray.icon = app_icon();
  tray.items = {{"show_dashboard", "Home"}, {"quick_capture", "Capture"}, {"", ""}, {"quit", "Quit"}};
  // Captures state and host by reference, so both must outlive the tray.
  tray.on_menu = [&state, &host](const std::string& id) { detail::handle_tray_menu_event(state, host, id); };
  tray.on_left_click = [&host] { show_main_window(host); };
  // A failure returns here, before the shortcut is registered or the paste cleanup starts.
  TRY(host.tray_create(tray));

  std::string shortcut = read_capture_shortcut_setting(host, *state.db);
  CaptureShortcutStatus status = register_capture_shortcut(host, state.active_capture_shortcut, shortcut);
  if (status.error)
    fmt::print(stderr, "[capture-shortcut] Startup shortcut {} is not active: {}\n", status.shortcut, *status.error);

  // The callback moves into the thread because the parameter is gone once setup_app returns, which
  // does not wait for the cleanup.
  std::thread([cleanup = std::move(cleanup)] {
    // An exception that left the thread's function would end the whole program through
    // std::terminate.
    try {
      detail::startup_paste_temp_cleanup(cleanup);
    } catch (...) {
      report_uncaught("paste-temp cleanup", std::current_exception());
    }
  }).detach();
  return {};
}
