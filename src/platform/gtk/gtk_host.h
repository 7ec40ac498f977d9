#pragma once
// The desktop host on GTK 3 and WebKitGTK: one toplevel and one web view (with its own user content
// manager, so the native side always knows the sender's label) per app window, the "elvora" and "asset"
// schemes, the page bridge, the framework's plugin operations, tray, global shortcut and clipboard.
// Everything here runs on the main thread except `emit`, `post_to_main`, `post_to_main_after`,
// `print_webview_to_pdf` and the responders handed to `HostHooks::on_command`, which may be called from
// any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "core/call.h"
#include "platform/host.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace gtk_host {
struct AppWindow;
class BridgeReply;
struct BridgeRejection;
class PrintDialogs;
class MainQueue;
class TileLayer;
class Shortcuts;
class Tray;
class TrayHostWatch;
}  // namespace gtk_host

// What the host asks of the application.
struct HostHooks {
  // An application command from the page of the window `label` (the view's own label, never one taken
  // from the message). `respond` answers once, from any thread.
  std::function<void(std::string label, std::string name, CommandArgs args, Responder respond)> on_command;
  // A close request of the window `label`; true cancels it.
  std::function<bool(std::string label)> on_close_requested;
  // The page of the window `label` asks to hide it; true takes the request over (the window is not hidden).
  std::function<bool(std::string label)> on_hide_requested;
};

class GtkHost : public Host {
 public:
  GtkHost(const config::EmbeddedAssets& assets, bool automation);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Once GTK is initialised: the web context with both schemes, then every configured window, hidden.
  // The main window's page loads at once; the others' once the main window is shown or the main page
  // has had `secondary_load_delay` since its load finished, so that they do not slow its start.
  // `argv` is kept for a restart.
  [[nodiscard]] Status start(HostHooks hooks, std::vector<std::string> argv);

  void emit(std::string_view event, const Json& payload) override;
  void emit_text(std::string_view event, const std::string& payload_text) override;
  void post_to_main(std::function<void()> fn) override;
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) override;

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
  Status window_create(const host::WindowSpec& spec) override;
  void window_force_foreground(std::string_view label) override;
  bool webview_exists(std::string_view label) override;
  void webview_focus(std::string_view label) override;

  Status shortcut_parse(std::string_view shortcut) override;
  Status shortcut_register(std::string_view shortcut, std::function<void(bool pressed)> handler) override;
  Status shortcut_unregister(std::string_view shortcut) override;
  bool shortcut_is_registered(std::string_view shortcut) override;

  Status tray_create(const host::TraySpec& spec) override;
  bool tray_host_present() override;
  Status open_uri(std::string_view uri) override;
  Status open_path(const std::filesystem::path& path) override;
  Status clipboard_set_image(const host::RgbaImage& image) override;
  Result<std::string> clipboard_text() override;
  host::PdfPrintOutcome print_webview_to_pdf(std::string_view label, const host::PdfPageSetup& setup,
                                             const std::filesystem::path& destination,
                                             std::chrono::milliseconds limit) override;
  Result<uint64_t> print_dialog_create(const host::PrintDialogSpec& spec) override;
  Status print_dialog_show(std::string_view label) override;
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
  [[nodiscard]] gtk_host::TileLayer& tiles() { return *tiles_; }
  // Expires with the host: what a timer of the host's pieces finds it by after the host may have gone.
  [[nodiscard]] std::weak_ptr<bool> lifetime() const { return alive_; }

  // The parts of the host below are for its own pieces (windows, bridge, plugins) and for tests.
  // An app window's view, else a browser tile's.
  [[nodiscard]] WebKitWebView* webview(std::string_view label);
  [[nodiscard]] gtk_host::AppWindow* find_window(std::string_view label);
  [[nodiscard]] const HostHooks& hooks() const { return hooks_; }
  [[nodiscard]] const config::EmbeddedAssets& assets() const { return assets_; }
  [[nodiscard]] bool automation() const { return automation_; }
  // Whether the app windows' bridge travels through the page bridge module (else as script messages).
  [[nodiscard]] bool bridge_in_module() const { return bridge_in_module_; }
  [[nodiscard]] const std::vector<std::string>& argv() const { return argv_; }
  [[nodiscard]] std::vector<gtk_host::AppWindow*> app_windows();

  // A request text that arrived through `window`'s bridge; `reply` carries its answer back.
  void handle_bridge_request(gtk_host::AppWindow& window, std::string_view text, gtk_host::BridgeReply reply);
  // A request the page bridge module found past the size limit, sent as its head.
  void refuse_oversized_request(gtk_host::AppWindow& window, std::string_view head, gtk_host::BridgeReply reply);
  // Sends an event to one window's page only (native file drops).
  void emit_to(std::string_view label, std::string_view event, const Json& payload);
  // Called from the toplevel's "destroy": drops the window once GTK is done with it.
  void forget_window(gtk_host::AppWindow& window);
  // Loads the pages of the windows other than "main" (once).
  void load_secondary_pages();
  static constexpr unsigned secondary_load_delay_ms = 2000;

 private:
  Responder make_responder(const gtk_host::AppWindow& window, Json id, gtk_host::BridgeReply reply);
  void refuse_request(gtk_host::AppWindow& window, const gtk_host::BridgeRejection& rejected, gtk_host::BridgeReply reply);
  void deliver(uint64_t serial, uint64_t document, const Json& id, gtk_host::BridgeReply& reply, std::string text);
  [[nodiscard]] gtk_host::AppWindow* find_window_by_serial(uint64_t serial);

  const config::EmbeddedAssets& assets_;
  bool automation_;
  bool bridge_in_module_ = false;
  HostHooks hooks_;
  std::vector<std::string> argv_;
  std::unique_ptr<gtk_host::MainQueue> queue_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<gtk_host::AppWindow>, std::less<>> windows_;
  std::unique_ptr<gtk_host::PrintDialogs> print_dialogs_;
  std::unique_ptr<gtk_host::Shortcuts> shortcuts_;
  std::unique_ptr<gtk_host::Tray> tray_;
  std::unique_ptr<gtk_host::TrayHostWatch> tray_host_;
  std::unique_ptr<gtk_host::TileLayer> tiles_;
  uint64_t next_serial_ = 1;
  unsigned secondary_timer_ = 0;  // the delayed load of the windows other than "main"
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
