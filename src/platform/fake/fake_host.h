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
  bool tray_host_present() override { return tray_host; }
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

  bool tile_exists(std::string_view label) override;
  std::vector<std::string> tile_profile_keys() override;
  void tile_create(host::TileSpec spec, std::function<void(Status)> done) override;
  void tile_close(std::string label, std::function<void(Status)> done) override;
  void tile_navigate(std::string label, std::string url) override;
  void tile_set_allow_local(std::string label, bool allow_local) override;
  void tile_get_url(std::string label, std::function<void(Result<std::string>)> done) override;
  void tile_run_script(std::string label, std::string script, std::function<void(std::string json)> done) override;
  void tile_devtools_call(std::string label, std::string method, std::string params,
                          std::function<void(std::string json)> done) override;
  void tile_snapshot(std::string label, std::function<void(Result<std::string> png)> done) override;
  void tile_clear_data(std::string label, std::function<void(Status)> done) override;
  void tile_show_find(std::string label) override;
  void tile_show_downloads(std::string label) override;
  void tile_watch_keys(std::string label, std::function<bool(const host::KeyPress&)> on_key) override;
  void tile_raise(std::string label) override;
  void tile_set_rounded_corners(std::string label, int radius) override;
  void tile_place_all(std::vector<host::TilePlace> places) override;
  void choose_files(std::string title, bool multiple,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override;

  struct Tile {
    host::TileSpec spec;
    std::string url;
    std::vector<std::function<bool(const host::KeyPress&)>> key_watchers;
  };
  // How tile operations answer: at once, never (the answer is kept, so the waiter times out) or by
  // dropping it (the waiter sees the channel closed).
  enum class Answer { now, never, drop };

  // Test-visible state.
  std::map<std::string, Tile, std::less<>> tiles;
  Answer answer = Answer::now;
  std::function<std::string(const std::string& label, const std::string& method, const std::string& params)>
      devtools_answer = [](const std::string&, const std::string&, const std::string&) { return std::string("{}"); };
  std::function<std::string(const std::string& script)> script_answer = [](const std::string&) { return std::string("null"); };
  Result<std::string> snapshot_answer = std::string("\x89PNG");
  std::optional<std::vector<std::string>> chosen_files;
  std::vector<std::string> dialog_titles;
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
  bool tray_host = true;  // what tray_host_present answers
  std::optional<host::RgbaImage> clipboard_image;
  std::string clipboard_text_value;
  std::optional<int> exit_code;

  std::vector<std::string> take_calls();
  std::vector<Event> take_events();
  std::vector<std::string> calls_snapshot();
  std::vector<Event> events_snapshot();

 private:
  Status record(std::string_view operation, std::string_view argument);
  template <class F>
  void answer_with(F answer_fn);
  std::vector<std::function<void()>> kept_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<Event> events_;
  std::vector<std::function<void()>> posted_;
  std::vector<Timer> timers_;
  uint64_t next_window_id_ = 1;
};
