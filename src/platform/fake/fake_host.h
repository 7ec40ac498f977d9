#pragma once
// A recording test double of the host. Windows are plain records whose state tests set; every call is
// appended to `calls` as "operation:label" (or "operation:argument").
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/host.h"

class FakeHost : public Host {
 public:
  struct Window {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    uint64_t id = 0;
  };
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> fn;
  };
  struct Event {
    std::string name;
    Json payload;
  };

  void emit(std::string_view event, const Json& payload) override;
  void post_to_main(std::function<void()> fn) override;
  // Runs what was posted to the main thread, in order.
  void run_posted();
  // Records the timer; `run_timers` runs it, and the test decides when its time has come.
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  // Runs (and drops) the pending timers with this delay, in the order they were set; answers how many.
  size_t run_timers(std::chrono::milliseconds delay);
  [[nodiscard]] std::vector<std::chrono::milliseconds> pending_timers();

  bool window_exists(std::string_view label) override;
  Status window_unminimize(std::string_view label) override;
  Status window_show(std::string_view label) override;
  Status window_hide(std::string_view label) override;
  Status window_center(std::string_view label) override;
  Status window_set_focus(std::string_view label) override;
  Status window_destroy(std::string_view label) override;
  Result<bool> window_is_visible(std::string_view label) override;
  Result<bool> window_is_minimized(std::string_view label) override;
  Result<bool> window_is_focused(std::string_view label) override;
  std::optional<uint64_t> window_id(std::string_view label) override;
  // Adds a visible, focused window; "window_create" in `failing` refuses, as does a taken label.
  Status window_create(const host::WindowSpec& spec) override;
  void window_force_foreground(std::string_view label) override;
  bool webview_exists(std::string_view label) override;
  void webview_focus(std::string_view label) override;

  Status shortcut_parse(std::string_view shortcut) override;
  Status shortcut_register(std::string_view shortcut, std::function<void(bool pressed)> handler) override;
  Status shortcut_unregister(std::string_view shortcut) override;
  bool shortcut_is_registered(std::string_view shortcut) override;
  // Simulates a press (and release) of a registered shortcut.
  void press_shortcut(std::string_view shortcut, bool pressed = true);

  Status tray_create(const host::TraySpec& spec) override;
  Status open_uri(std::string_view uri) override;
  Status open_path(const std::filesystem::path& path) override;
  Status clipboard_set_image(const host::RgbaImage& image) override;
  Result<std::string> clipboard_text() override;
  // Records the request, then answers what `pdf_printer` answers; by default a web view exists for every
  // window and "printing" writes a small PDF-like file.
  host::PdfPrintOutcome print_webview_to_pdf(std::string_view label, const host::PdfPageSetup& setup,
                                             const std::filesystem::path& destination,
                                             std::chrono::milliseconds limit) override;
  // Adds a hidden window of the dialog's label and keeps the spec in `dialogs`.
  Result<uint64_t> print_dialog_create(const host::PrintDialogSpec& spec) override;
  Status print_dialog_show(std::string_view label) override;
  // Runs the dialog's ready handler, as the host does once it has built the dialog.
  void announce_dialog_ready(std::string_view label);
  void exit_process(int code) override;

  struct PdfRequest {
    std::string label;
    host::PdfPageSetup setup;
    std::filesystem::path destination;
    std::chrono::milliseconds limit;
  };
  using PdfPrinter = std::function<host::PdfPrintOutcome(const PdfRequest&)>;

  // Test-visible state.
  PdfPrinter pdf_printer;
  std::vector<PdfRequest> pdf_requests;
  std::vector<host::WindowSpec> created_windows;
  std::map<std::string, host::PrintDialogSpec, std::less<>> dialogs;
  std::map<std::string, Window, std::less<>> windows;
  std::set<std::string, std::less<>> failing;        // operations ("window_show", ...) that fail
  std::set<std::string, std::less<>> taken_shortcuts;  // shortcuts another program holds
  std::set<std::string, std::less<>> unknown_keys;     // shortcuts the service cannot parse
  std::map<std::string, std::function<void(bool)>, std::less<>> shortcuts;
  std::optional<host::TraySpec> tray;
  std::optional<host::RgbaImage> clipboard_image;
  std::string clipboard_text_value;
  std::optional<int> exit_code;

  std::vector<std::string> take_calls();
  std::vector<Event> take_events();
  std::vector<std::string> calls_snapshot();
  std::vector<Event> events_snapshot();

 private:
  Status record(std::string_view operation, std::string_view argument);
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<Event> events_;
  std::vector<std::function<void()>> posted_;
  std::vector<Timer> timers_;
  uint64_t next_window_id_ = 1;
};
