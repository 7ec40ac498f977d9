/*
 * Keeps a small stock of started web views that new tiles can take over. A request waits in
 * `wanted_` until a timer turns the whole batch into views, and a view can be taken once its load
 * has finished. A spare leaves the stock when it is taken, grows too old, loses its web process,
 * or is dropped on low memory or at destruction. On each of these ways out this object's handlers
 * come off the view first, because they carry a raw pointer to it.
 */
#include "platform/gtk/tile_spares.h"

#include <algorithm>

#include "platform/gtk/browser_tiles.h"

namespace gtk_host {
namespace {

// After the last of a row of closes: a canvas closing its tiles is not slowed by the new processes.
constexpr guint make_delay_ms = 250;

}  // namespace

TileSpares::TileSpares(std::function<GtkOverlay*()> overlay) : overlay_(std::move(overlay)) {}

// The memory monitor's handler and both timers hold a raw `this`, so they go before the members
// do.
TileSpares::~TileSpares() {
  if (memory_) {
    g_signal_handlers_disconnect_by_data(memory_, this);
    g_object_unref(memory_);
  }
  if (make_timer_) g_source_remove(make_timer_);
  if (expiry_timer_) g_source_remove(expiry_timer_);
  drop_all();
}

// Waiting requests are forgotten as well. A make timer still running then finds an empty list and
// creates nothing.
void TileSpares::drop_all() {
  for (SpareView& spare : spares_) drop(spare);
  spares_.clear();
  wanted_.clear();
}

void TileSpares::on_low_memory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer self) {
  static_cast<TileSpares*>(self)->drop_all();
}

void TileSpares::want(std::shared_ptr<ProfileContext> profile) {
  // Waiting requests count towards the limit: with 10 spares and 2 requests the sum is 12, and a
  // further request is ignored.
  if (spares_.size() + wanted_.size() >= most) return;
  wanted_.push_back(std::move(profile));
  // Restarting the delay gathers a row of closes: requests at 0, 100 and 200 ms are served
  // together at about 450 ms.
  if (make_timer_) g_source_remove(make_timer_);
  make_timer_ = g_timeout_add(make_delay_ms, [](gpointer self) -> gboolean {
    auto* spares = static_cast<TileSpares*>(self);
    spares->make_timer_ = 0;
    spares->make_wanted();
    return G_SOURCE_REMOVE;
  }, this);
}

void TileSpares::make_wanted() {
  GtkOverlay* over = overlay_();
  // The batch is taken out before the overlay is checked, so without an overlay these requests are
  // lost, not retried.
  std::vector<std::shared_ptr<ProfileContext>> wanted = std::move(wanted_);
  wanted_.clear();
  if (!over) return;
  // Watched from the first spare on, not at start.
  if (!memory_ && (memory_ = g_memory_monitor_dup_default()))
    g_signal_connect(memory_, "low-memory-warning", G_CALLBACK(&TileSpares::on_low_memory), this);
  for (auto& profile : wanted) {
    SpareView spare{.profile = std::move(profile), .content = webkit_user_content_manager_new(),
                    .made_at = g_get_monotonic_time()};
    spare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", spare.profile->context,
                                              "user-content-manager", spare.content, nullptr));
    // A new widget's reference is floating. Sinking it makes it ours, so the view outlives its
    // removal from the overlay.
    g_object_ref_sink(spare.view);
    // Never reached by focus moves while it waits.
    gtk_widget_set_can_focus(GTK_WIDGET(spare.view), FALSE);
    g_signal_connect(spare.view, "web-process-terminated", G_CALLBACK(&TileSpares::on_terminated), this);
    g_signal_connect(spare.view, "load-changed", G_CALLBACK(&TileSpares::on_load_changed), this);
    gtk_overlay_add_overlay(over, GTK_WIDGET(spare.view));
    gtk_widget_show(GTK_WIDGET(spare.view));
    // An empty document starts the web process and, unlike loading about:blank, leaves no entry in the
    // view's history for the tile's Back to reach.
    webkit_web_view_load_html(spare.view, "", nullptr);
    spares_.push_back(std::move(spare));
  }
  schedule_expiry();
}

std::optional<SpareView> TileSpares::take(const ProfileContext& profile) {
  GtkOverlay* over = overlay_();
  // A spare still loading, or sitting in another overlay than the current one, is passed over and
  // stays in the stock.
  auto it = std::find_if(spares_.begin(), spares_.end(), [&](const SpareView& spare) {
    return spare.ready && spare.profile.get() == &profile && gtk_widget_get_parent(GTK_WIDGET(spare.view)) == GTK_WIDGET(over);
  });
  if (it == spares_.end()) return std::nullopt;
  SpareView spare = std::move(*it);
  spares_.erase(it);
  // From here the tile's own loads and the end of its process no longer concern this object. The
  // expiry timer is left alone: if it was set for this spare, it finds nothing due and is set
  // again for the rest.
  g_signal_handlers_disconnect_by_data(spare.view, this);
  gtk_widget_set_can_focus(GTK_WIDGET(spare.view), TRUE);
  return spare;
}

size_t TileSpares::ready_count() const {
  return static_cast<size_t>(std::count_if(spares_.begin(), spares_.end(), [](const SpareView& spare) { return spare.ready; }));
}

bool TileSpares::holds(GtkWidget* child) const {
  return std::any_of(spares_.begin(), spares_.end(), [&](const SpareView& spare) { return GTK_WIDGET(spare.view) == child; });
}

void TileSpares::set_lifetime(std::chrono::milliseconds lifetime) {
  lifetime_ = lifetime;
  // The running timer was worked out from the old lifetime. Spares already older than the new one
  // get a wait of 0 and go on a coming turn of the main loop.
  if (expiry_timer_) g_source_remove(expiry_timer_);
  expiry_timer_ = 0;
  schedule_expiry();
}

void TileSpares::schedule_expiry() {
  // One timer serves the whole stock, set for its oldest spare; while it runs, newer spares need
  // none.
  if (expiry_timer_ || spares_.empty()) return;
  const gint64 oldest = std::min_element(spares_.begin(), spares_.end(), [](const SpareView& a, const SpareView& b) {
                          return a.made_at < b.made_at;
                        })->made_at;
  const gint64 due_us = oldest + std::chrono::duration_cast<std::chrono::microseconds>(lifetime_).count();
  // Rounded up to whole milliseconds so the timer does not fire before the spare is due: 1500 µs
  // left gives (1500 + 999) / 1000 = 2 ms.
  const gint64 wait_ms = std::max<gint64>(0, (due_us - g_get_monotonic_time() + 999) / 1000);
  expiry_timer_ = g_timeout_add(static_cast<guint>(std::min<gint64>(wait_ms, G_MAXUINT)), [](gpointer self) -> gboolean {
    auto* spares = static_cast<TileSpares*>(self);
    spares->expiry_timer_ = 0;
    spares->drop_expired();
    return G_SOURCE_REMOVE;
  }, this);
}

void TileSpares::drop_expired() {
  const gint64 now = g_get_monotonic_time();
  const gint64 lifetime_us = std::chrono::duration_cast<std::chrono::microseconds>(lifetime_).count();
  // The predicate also releases the view, since a SpareView holds plain pointers and erasing it
  // alone would leak both references.
  std::erase_if(spares_, [&](SpareView& spare) {
    if (now - spare.made_at < lifetime_us) return false;
    drop(spare);
    return true;
  });
  schedule_expiry();
}

void discard_web_view(WebKitWebView*& view, WebKitUserContentManager*& content) {
  if (view) {
    // The container gives up its reference here; ours keeps the view valid for the close that
    // follows. Both pointers end as null, so a second call does nothing.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view))) gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view));
    webkit_web_view_try_close(view);
    g_object_unref(view);
    view = nullptr;
  }
  if (content) g_object_unref(content);
  content = nullptr;
}

void TileSpares::drop(SpareView& spare) {
  if (spare.view) g_signal_handlers_disconnect_by_data(spare.view, this);
  discard_web_view(spare.view, spare.content);
}

void TileSpares::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  for (SpareView& spare : static_cast<TileSpares*>(self)->spares_)
    if (spare.view == view) spare.ready = true;
}

void TileSpares::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
  // Dropped from the main loop, not inside the view's own signal.
  auto* spares = static_cast<TileSpares*>(self);
  auto it = std::find_if(spares->spares_.begin(), spares->spares_.end(), [&](const SpareView& spare) { return spare.view == view; });
  if (it == spares->spares_.end()) return;
  g_signal_handlers_disconnect_by_data(view, self);
  // The spare moves to the heap with its references and its profile, so the idle callback needs
  // nothing of this object, which may be gone by then.
  auto* held = new SpareView(std::move(*it));
  spares->spares_.erase(it);
  g_idle_add([](gpointer data) -> gboolean {
    auto* spare = static_cast<SpareView*>(data);
    discard_web_view(spare->view, spare->content);
    delete spare;
    return G_SOURCE_REMOVE;
  }, held);
}

}  // namespace gtk_host
