#pragma once
// The desktop host as the rest of the program sees it: windows and web views by label, events, the main
// loop, tray, global shortcut, shell open, clipboard and process exit. src/platform/gtk implements it on
// GTK 3 and WebKitGTK; src/platform/fake records calls for tests. Nothing else includes GTK or WebKit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace host {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

struct TrayItem {
  std::string id;  // empty for a separator
  std::string text;
};

struct TraySpec {
  std::string tooltip;
  std::vector<TrayItem> items;  // in menu order
  std::function<void(const std::string& id)> on_menu;
  std::function<void()> on_left_click;  // a released left click on the icon
  RgbaImage icon;                        // empty: the icon theme's icon named after the program
};

// The paper of a web view printed to PDF. With `document_size` the document's own CSS page size (its
// "@page" rule) decides the paper, and the fixed size stands in for a document that names none.
struct PdfPageSetup {
  bool document_size = false;
  double width_in = 8.5;
  double height_in = 11;
  double margin_in = 0;  // on every side
};
// The document's CSS page size, no margins: what a print layout made for the purpose asks for.
inline constexpr PdfPageSetup document_page_setup{.document_size = true, .width_in = 8.5, .height_in = 11,
                                                  .margin_in = 0};
// Letter with 0.4 in margins: a web page printed as it is.
inline constexpr PdfPageSetup letter_page_setup{.document_size = false, .width_in = 8.5, .height_in = 11,
                                                .margin_in = 0.4};

enum class PdfPrintEnd { printed, webview_missing, failed, closed, timed_out };
struct PdfPrintOutcome {
  PdfPrintEnd end = PdfPrintEnd::printed;
  std::string error;  // the engine's own text, for `failed`
};

// A top-level app window made while the program runs: its view shows an app page, and the window is
// centred, resizable, shown and focused at once.
struct WindowSpec {
  std::string label;
  std::string page;  // path and query of an app page ("/print-preview?token=…")
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
};

// The system print dialog for a PDF file. It is never modal and stays hidden until shown; its "Print"
// sends the file itself as the print job, and any answer ends the dialog.
struct PrintDialogSpec {
  std::string label;          // the dialog's window label
  std::string transient_for;  // an app window's label, or empty
  std::string document_uri;   // the file URL of the PDF
  std::string job_title;
  // On the main thread, once the dialog is ready to be shown. The host drops it with the dialog.
  std::function<void()> on_ready;
};

}  // namespace host

class Host {
 public:
  virtual ~Host() = default;

  // Broadcast to the web view of every app window (never browser tiles). Posted to the main loop; never
  // waits for it, so it is safe while holding any lock. Failures are dropped.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Runs `fn` on the main thread later.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Runs `fn` on the main thread once `delay` has passed.
  virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

  // Windows by label: "main", "capture", "print-preview", "print-host".
  virtual bool window_exists(std::string_view label) = 0;
  virtual Status window_unminimize(std::string_view label) = 0;
  virtual Status window_show(std::string_view label) = 0;
  virtual Status window_hide(std::string_view label) = 0;
  virtual Status window_center(std::string_view label) = 0;
  virtual Status window_set_focus(std::string_view label) = 0;
  virtual Status window_destroy(std::string_view label) = 0;
  virtual Result<bool> window_is_visible(std::string_view label) = 0;
  virtual Result<bool> window_is_minimized(std::string_view label) = 0;
  virtual Result<bool> window_is_focused(std::string_view label) = 0;
  // Tells a window from a later one with the same label; none when no window has the label.
  virtual std::optional<uint64_t> window_id(std::string_view label) = 0;
  // Makes the window; a label still taken is refused. Destroying a window frees its label at once and
  // raises no close request.
  virtual Status window_create(const host::WindowSpec& spec) = 0;
  // Brings the window above other applications' windows and gives it the input focus.
  virtual void window_force_foreground(std::string_view label) = 0;
  virtual bool webview_exists(std::string_view label) = 0;
  // Moves the keyboard focus into the web view.
  virtual void webview_focus(std::string_view label) = 0;

  // Global shortcut service. Texts are in the normalised form ("Ctrl+Shift+I").
  virtual Status shortcut_parse(std::string_view shortcut) = 0;
  virtual Status shortcut_register(std::string_view shortcut, std::function<void(bool pressed)> handler) = 0;
  virtual Status shortcut_unregister(std::string_view shortcut) = 0;
  virtual bool shortcut_is_registered(std::string_view shortcut) = 0;

  virtual Status tray_create(const host::TraySpec& spec) = 0;

  // Opens an address or a local file with the system's default program, without a shell.
  virtual Status open_uri(std::string_view uri) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;

  virtual Status clipboard_set_image(const host::RgbaImage& image) = 0;
  // The clipboard's text, or "" when it holds none. On the main thread.
  virtual Result<std::string> clipboard_text() = 0;

  // Prints the web view `label` (an app window's or a browser tile's) through the engine's own print
  // operation, without a dialog and with backgrounds, into a PDF file at `destination`. The work runs on
  // the main thread; this waits for it at most `limit` from the hand-over, so call it from a task, never
  // from the main thread. A failed print, or one that ends after the wait, leaves no file at `destination`.
  virtual host::PdfPrintOutcome print_webview_to_pdf(std::string_view label, const host::PdfPageSetup& setup,
                                                     const std::filesystem::path& destination,
                                                     std::chrono::milliseconds limit) = 0;
  // Makes the print dialog of `spec` as a window with its label (window_exists, window_id and
  // window_destroy know it) and answers its identity; a label still taken is refused.
  virtual Result<uint64_t> print_dialog_create(const host::PrintDialogSpec& spec) = 0;
  virtual Status print_dialog_show(std::string_view label) = 0;

  // Ends the process at once with the code. The fake records it and returns.
  virtual void exit_process(int code) = 0;
};
