#pragma once
// Fresh web views kept for the next browser tiles of a profile: each has loaded only an empty page, in a web
// process of its own, so a tile that takes one skips the process start. A closed tile of a profile that
// allows it asks for one; they are made a moment later, off screen in the main window's overlay (so the
// page is ready to draw), and dropped when unused for a while or when the system runs low on memory.
// Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace gtk_host {

struct ProfileContext;

// Takes a view out of its parent, closes it and drops our references to it and its content manager.
void discard_web_view(WebKitWebView*& view, WebKitUserContentManager*& content);

struct SpareView {
  std::shared_ptr<ProfileContext> profile;
  WebKitWebView* view = nullptr;  // our own reference; a child of the overlay
  WebKitUserContentManager* content = nullptr;
  gint64 made_at = 0;  // monotonic, µs
  bool ready = false;  // its empty page has loaded: nothing of that load can still reach a tile
};

class TileSpares {
 public:
  static constexpr size_t most = 12;

  explicit TileSpares(std::function<GtkOverlay*()> overlay);
  ~TileSpares();
  TileSpares(const TileSpares&) = delete;
  TileSpares& operator=(const TileSpares&) = delete;

  // One more spare for the profile, made shortly (closes in a row share one pass).
  void want(std::shared_ptr<ProfileContext> profile);
  // A spare of that profile whose empty page has loaded, no longer kept here (the caller owns its
  // references), if there is one.
  [[nodiscard]] std::optional<SpareView> take(const ProfileContext& profile);
  [[nodiscard]] bool holds(GtkWidget* child) const;
  [[nodiscard]] size_t count() const { return spares_.size(); }
  [[nodiscard]] size_t ready_count() const;
  // How long a spare is kept unused.
  void set_lifetime(std::chrono::milliseconds lifetime);

 private:
  void make_wanted();
  void drop_expired();
  void schedule_expiry();
  void drop(SpareView& spare);
  void drop_all();
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_low_memory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer self);

  std::function<GtkOverlay*()> overlay_;
  std::vector<SpareView> spares_;
  std::vector<std::shared_ptr<ProfileContext>> wanted_;
  guint make_timer_ = 0;
  guint expiry_timer_ = 0;
  GMemoryMonitor* memory_ = nullptr;
  std::chrono::milliseconds lifetime_{60000};
};

}  // namespace gtk_host
