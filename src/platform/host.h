#pragma once
// The desktop host as the rest of the program sees it: windows and web views by label, events, the main
// loop, tray, global shortcut, shell open, clipboard and process exit. src/platform/gtk implements it on
// GTK 3 and WebKitGTK; src/platform/fake records calls for tests. Nothing else includes GTK or WebKit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// --- browser tiles -------------------------------------------------------------------------------------

// The site permissions a tile's profile remembers: kinds by their command names ("notifications"), states
// "allow", "deny" or "default". Shared by every tile of one profile; any thread.
class SitePermissions {
 public:
  virtual ~SitePermissions() = default;
  [[nodiscard]] virtual std::optional<std::string> state_of(std::string_view origin, std::string_view kind) = 0;
  [[nodiscard]] virtual Status set(std::string_view origin, std::string_view kind, std::string_view state) = 0;
  // [{kind, origin, state}] of the non-default answers, oldest first.
  [[nodiscard]] virtual Json list() = 0;
};

struct TileProfile {
  std::string key;                 // tiles with one key share one web context
  std::filesystem::path folder;    // data and cache; empty: nothing is kept (a private profile)
  std::shared_ptr<SitePermissions> permissions;
  // A loopback proxy that checks every address the session connects to, used while none of the
  // profile's tiles may reach local addresses; empty: the tile does not ask for one.
  std::string filter_proxy;
  // A closed tile of the profile leaves a fresh web view behind for a while, so that the next one starts
  // without waiting for a web process. Only for profiles whose data outlives their tiles anyway.
  bool spare_views = false;
};

struct KeyPress {
  std::string key;  // the key's name without modifiers ("F12", "Tab", "t", "KP_Add", "Delete")
  bool ctrl = false;
  bool shift = false;
};

// What a tile tells the program. Called on the main thread; `decide` and the others may be answered later
// from any thread.
struct TileHandlers {
  // Every navigation of the tile's frames, the first load included (the engine does not say which frame it
  // is for): `decide(true)` lets it go. Decisions are answered in the order they were asked.
  std::function<void(std::string url, std::function<void(bool allow)> decide)> on_navigation;
  // The start of a top-level load and each of its redirects, before any answer: false stops the load.
  std::function<bool(std::string url)> on_main_start;
  // The response of the top-level document, redirects followed: true shows it, false cancels the load.
  std::function<bool(std::string url)> on_main_response;
  // The response of the top-level document that the tile cannot show, before it becomes a download:
  // true saves it, false cancels the load.
  std::function<bool(std::string url)> on_main_download;
  // A top-level request (a redirect included) that the page's web process refused before it was sent,
  // because its host lies outside the tile's lock.
  std::function<void(std::string url)> on_main_refused;
  std::function<void(std::string url)> on_load_finished;
  // A page's request for a new window; the host has already refused the window itself.
  std::function<void(std::string url)> on_new_window;
};

// One tile web view's part of a placement pass; what is absent stays as it is.
struct TilePlace {
  std::string label;
  std::optional<std::pair<double, double>> position;  // logical pixels of the main window's page area
  std::optional<std::pair<double, double>> size;
  std::optional<double> zoom;
  std::optional<int> corner_radius;
  bool show = false;
  bool raise = false;  // raised in the order given, so the last is in front
};

struct TileSpec {
  std::string label;
  std::string url;
  double x = 0, y = 0, width = 0, height = 0;  // logical pixels of the main window's page area
  std::string user_agent;
  TileProfile profile;
  std::optional<std::string> main_frame_script;
  std::optional<std::string> all_frames_script;
  bool allow_local = false;  // sub-frames and sub-resources may reach local and private addresses
  // The host patterns of the tile's lock: the page requests top-level documents from no other host.
  std::optional<std::vector<std::string>> site_lock_domains;
  TileHandlers handlers;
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
  // `emit` with the payload as its compact JSON text, for senders that have written it already: a host
  // that sends text does not build and write it again.
  virtual void emit_text(std::string_view event, const std::string& payload_text) {
    emit(event, Json::parse(payload_text));
  }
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
  // Whether a tray host on the session bus shows the tray's icon, so that the tray can bring the main
  // window back and quit. Known once the tray is created; on the main thread.
  virtual bool tray_host_present() = 0;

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

  // --- Browser tiles: child web views over the main window's page, each in its profile's web context,
  // none with a bridge. Every method may be called from any thread: the work runs on the main thread later,
  // and `done` is called there once, or destroyed uncalled when the tile is gone by then.
  [[nodiscard]] virtual bool tile_exists(std::string_view label) = 0;
  // Profile keys of the live tiles.
  [[nodiscard]] virtual std::vector<std::string> tile_profile_keys() = 0;
  virtual void tile_create(host::TileSpec spec, std::function<void(Status)> done) = 0;
  virtual void tile_close(std::string label, std::function<void(Status)> done) = 0;
  virtual void tile_navigate(std::string label, std::string url) = 0;
  virtual void tile_set_allow_local(std::string label, bool allow_local) = 0;
  virtual void tile_get_url(std::string label, std::function<void(Result<std::string>)> done) = 0;
  // Runs a script in the page; `done` (may be empty) gets the JSON text of its completion value.
  virtual void tile_run_script(std::string label, std::string script, std::function<void(std::string json)> done) = 0;
  // One DevTools-protocol method, emulated; `done` gets the result object's JSON text (an unsupported
  // method or parameter gives {"error": {code, message}}). Also serves the app window "capture".
  virtual void tile_devtools_call(std::string label, std::string method, std::string params,
                                  std::function<void(std::string json)> done) = 0;
  // A PNG picture of what the tile shows.
  virtual void tile_snapshot(std::string label, std::function<void(Result<std::string> png)> done) = 0;
  virtual void tile_clear_data(std::string label, std::function<void(Status)> done) = 0;
  virtual void tile_show_find(std::string label) = 0;
  virtual void tile_show_downloads(std::string label) = 0;
  // Every key press in the tile goes to `on_key` first; true keeps it from the page.
  virtual void tile_watch_keys(std::string label, std::function<bool(const host::KeyPress&)> on_key) = 0;
  virtual void tile_raise(std::string label) = 0;
  virtual void tile_set_rounded_corners(std::string label, int radius) = 0;
  // Applies a whole placement pass in one turn of the main loop; unknown labels are skipped, and what
  // already is as asked is left alone.
  virtual void tile_place_all(std::vector<host::TilePlace> places) = 0;
  // The open-files dialog; `done` gets the chosen paths, or nothing when cancelled.
  virtual void choose_files(std::string title, bool multiple,
                            std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};
