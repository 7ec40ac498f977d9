#pragma once
// One app window: a GTK toplevel, its web view and that view's own user content manager. Until the
// first show the view lives in a GtkOffscreenWindow, because a view in a never-mapped toplevel runs no
// animation frames; the first show moves it, page and state intact, into the real window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "config/app_config.h"
#include "core/result.h"
#include "platform/gtk/event_listeners.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/view_input.h"

class GtkHost;

namespace gtk_host {

class FileDrop;
class PageOutbox;

struct PointerPress {
  guint button = 0;
  double x_root = 0, y_root = 0;
  guint32 time = GDK_CURRENT_TIME;
};

struct AppWindow {
  AppWindow(GtkHost& host, config::WindowConfig config, uint64_t serial);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  [[nodiscard]] const std::string& label() const { return config.label; }
  [[nodiscard]] bool revealed() const { return offscreen == nullptr; }

  GtkHost& host;
  config::WindowConfig config;
  uint64_t serial;  // tells this window from a later one with the same label

  GtkWidget* window = nullptr;     // the real toplevel
  GtkWidget* offscreen = nullptr;  // holds the view until the first show, then null
  WebKitWebView* view = nullptr;   // our own reference
  GtkWidget* overlay = nullptr;    // holds the view, and the browser tiles over it
  WebKitUserContentManager* content = nullptr;

  bool page_requested = false;
  bool rests_when_drawn = false;  // the offscreen window is hidden once the loaded page has been drawn
  uint64_t document = 0;  // bumped for every committed top-level document
  bool minimized = false;
  // A size asked for that the window has not taken yet: GTK reports the old size until it has.
  std::optional<std::pair<int, int>> requested_size;
  PointerPress last_press;
  std::set<std::string> dialog_paths;  // what this window's open dialog returned in this run
  EventListeners listeners;            // of the current document
  std::unique_ptr<PageOutbox> outbox;  // everything for the page: events, scripts, replies
  std::unique_ptr<FileDrop> file_drop;
  std::shared_ptr<ViewInput> input;  // the order of the input of its view and of the tiles over it
  GObjectPtr<GtkFileChooserNative> spare_save_dialog;  // built ahead of a likely save (prepare_save_dialog)
};

// Builds the window of `config` hidden; its view loads the configured page of the app scheme at once
// or, with `load_now` false, on `load_page`. The page is drawn offscreen until its reveal; a page loaded
// later rests a moment after its load (no frames, no animations) until its window is shown. A `related`
// view's web process also serves this view.
[[nodiscard]] std::unique_ptr<AppWindow> create_app_window(GtkHost& host, const config::WindowConfig& config,
                                                           WebKitWebContext* context, uint64_t serial, bool load_now,
                                                           WebKitWebView* related = nullptr);
// Starts loading the window's configured page, unless it has started already.
void load_page(AppWindow& window);

// Moves the view from the offscreen window into the real one (once); an opaque window shows the app's
// background over the view until the page has painted at its size there.
void reveal(AppWindow& window);
// Maximises the window; one not yet shown is laid out at once at about the size it will have maximised.
// `done` runs when that is done.
void maximize_window(AppWindow& window, std::function<void()> done);
// A close request as if from the title bar: the host's hook may cancel it.
void request_close(AppWindow& window);
// Centres the window on its monitor at the size it is about to have.
void center_window(AppWindow& window);
// The size of the page area in logical pixels.
[[nodiscard]] std::pair<int, int> inner_size(const AppWindow& window);
void resize_window(AppWindow& window, int width, int height);

// True for documents of the app's own origin, elvora://localhost.
[[nodiscard]] bool is_app_uri(std::string_view uri);

// The engine's context menu of an app page without its Back, Forward, Stop and Reload entries (an app page
// is no document to navigate in) nor a separator left at either end; false when nothing is left to show.
[[nodiscard]] bool trim_app_context_menu(WebKitContextMenu* menu);

}  // namespace gtk_host
