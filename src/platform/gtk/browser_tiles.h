#pragma once
// Browser tiles on WebKitGTK: child web views laid over the main window's page in its overlay, each in the
// web context of its profile (no app scheme, no bridge), with the stand-ins for the engine's own UI: a find
// bar, a downloads list and a permission prompt over the tile. Everything here runs on the main thread
// except `exists` and `profile_keys`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/tile_spares.h"
#include "platform/host.h"

class GtkHost;

namespace gtk_host {

struct AppWindow;
struct ProfileContext;
struct FindBar;
struct DownloadList;
class ViewInput;

struct PermissionAsk {
  GObjectPtr<WebKitPermissionRequest> request;
  std::string origin;
  std::vector<std::string> kinds;
};

struct TileView {
  std::string label;
  host::TileSpec spec;
  std::shared_ptr<ProfileContext> profile;
  WebKitWebView* view = nullptr;  // our own reference
  WebKitUserContentManager* content = nullptr;
  double x = 0, y = 0, width = 0, height = 0;
  std::optional<int> corner_radius;
  uint64_t document = 1;                       // bumped for every committed top-level document
  // The page shown when the gate refused a top-level request: a refused move that a new web process was
  // to take leaves the view on an empty page, and this page is shown again.
  std::optional<std::string> refused_from;
  std::map<std::string, WebKitUserStyleSheet*> style_sheets;  // by DevTools style-sheet id
  uint64_t next_style_sheet = 1;
  std::vector<std::function<bool(const host::KeyPress&)>> key_watchers;
  std::optional<std::vector<std::string>> pending_files;  // the next file chooser's answer
  std::optional<guint> pressed_keyval;                     // for "char" after "rawKeyDown"
  bool synthetic_keys = false;                             // while a DevTools key event is delivered
  std::unique_ptr<FindBar> find_bar;
  std::unique_ptr<DownloadList> downloads;
  std::deque<PermissionAsk> asks;
  GtkWidget* prompt = nullptr;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::function<void(std::function<void()>)> post_to_main;
  std::weak_ptr<ViewInput> input;  // the main window's, which orders this view's input too
};

class TileLayer {
 public:
  explicit TileLayer(GtkHost& host);
  ~TileLayer();
  TileLayer(const TileLayer&) = delete;
  TileLayer& operator=(const TileLayer&) = delete;

  [[nodiscard]] bool exists(std::string_view label);
  [[nodiscard]] std::vector<std::string> profile_keys();

  [[nodiscard]] Status create(host::TileSpec spec);
  [[nodiscard]] Status close(const std::string& label);
  [[nodiscard]] TileView* find(std::string_view label);
  [[nodiscard]] std::vector<TileView*> all();
  [[nodiscard]] GtkHost& host() { return host_; }
  [[nodiscard]] TileSpares& spares() { return spares_; }

  void place(TileView& tile, double x, double y, double width, double height);
  void raise(TileView& tile);
  // Raises the tiles in turn, the last in front; nothing when they already lie in that order.
  void raise_in_order(const std::vector<TileView*>& tiles);
  void shape(TileView& tile, int radius);
  // Adds a floating panel (find bar, downloads, prompt) over the tile, above every tile.
  void add_panel(TileView& tile, GtkWidget* panel, int width, int height, bool top_right);
  void remove_panel(GtkWidget* panel);
  void answer_next_ask(TileView& tile);

 private:
  Status close_view(TileView& tile);
  void keep_focus_from(GtkWidget* going);
  static gboolean child_position(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* out, gpointer self);
  GtkOverlay* overlay();
  GtkHost& host_;
  std::map<std::string, std::unique_ptr<TileView>, std::less<>> tiles_;
  std::map<GtkWidget*, std::pair<TileView*, std::pair<int, int>>> panels_;  // panel -> tile, size
  std::map<GtkWidget*, bool> panel_top_right_;
  GtkOverlay* connected_ = nullptr;
  std::vector<WebKitWebView*> raised_;  // the tiles' views in the order they were last raised, front last
  std::mutex mutex_;  // guards `labels_` for other threads
  std::map<std::string, std::string, std::less<>> labels_;  // label -> profile key
  TileSpares spares_{[this] { return overlay(); }};
};

// The web context of one profile, shared by its tiles and dropped with the last.
struct ProfileContext {
  ~ProfileContext();
  std::string key;
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* manager = nullptr;
  std::shared_ptr<host::SitePermissions> permissions;
  TileLayer* layer = nullptr;
  std::vector<std::string> public_addresses;  // what its request gate treats as public (tests only)
  std::string filter_proxy;                    // the proxy its tiles asked for, if any
  std::optional<bool> proxied;                 // what its network session was last set to
  bool spare_views = false;                    // its closed tiles leave spare views behind
};

// DevTools-method emulation on a tile's view or an app window's view (`tile` null).
void devtools_call(TileLayer& layer, WebKitWebView* view, TileView* tile, const std::string& method,
                   const std::string& params, std::function<void(std::string)> done);
// A PNG of what the view shows.
void snapshot_png(WebKitWebView* view, std::function<void(Result<std::string>)> done);

void show_find_bar(TileLayer& layer, TileView& tile);
void show_download_list(TileLayer& layer, TileView& tile);
// Gives a download its destination in the downloads folder and lists it over its tile.
void track_download(TileLayer& layer, WebKitDownload* download);
// Asks the user over the tile, or answers at once from the profile's store.
gboolean on_tile_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer tile);
gboolean on_tile_permission_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer tile);

}  // namespace gtk_host
