// The host's browser-tile operations: each is posted to the main thread and answers there.
#include <fmt/format.h>

#include <cmath>

#include "core/framework_errors.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/browser_gate.h"
#include "platform/gtk/browser_tiles.h"
#include "platform/gtk/tile_proxy.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/plugins.h"

using gtk_host::TileView;

namespace {

// Runs `fn` with the tile on the main thread; when the tile is gone by then, `fn` is dropped uncalled, and
// with it whatever answer it carries.
template <class F>
void with_tile(GtkHost& host, std::string label, F fn) {
  // The label travels instead of a tile pointer, and the lookup happens only when the task runs,
  // so a tile closed in between is never touched. The host is captured by reference and must
  // outlive the queued task.
  host.post_to_main([&host, label = std::move(label), fn = std::move(fn)]() mutable {
    if (TileView* tile = host.tiles().find(label)) fn(*tile);
  });
}

}  // namespace

// Answered directly on the calling thread, without posting, so a tile_create still waiting in the
// queue is not reflected.
bool GtkHost::tile_exists(std::string_view label) { return tiles_->exists(label); }

std::vector<std::string> GtkHost::tile_profile_keys() { return tiles_->profile_keys(); }

void GtkHost::tile_create(host::TileSpec spec, std::function<void(Status)> done) {
  post_to_main([this, spec = std::move(spec), done = std::move(done)]() mutable { done(tiles_->create(std::move(spec))); });
}

void GtkHost::tile_close(std::string label, std::function<void(Status)> done) {
  // This does not go through with_tile: the label itself is handed to close, so `done` gets a
  // status even when no such tile is left.
  post_to_main([this, label = std::move(label), done = std::move(done)] { done(tiles_->close(label)); });
}

void GtkHost::tile_navigate(std::string label, std::string url) {
  with_tile(*this, std::move(label), [url = std::move(url)](TileView& tile) { webkit_web_view_load_uri(tile.view, url.c_str()); });
}

void GtkHost::tile_set_allow_local(std::string label, bool allow_local) {
  with_tile(*this, std::move(label), [allow_local](TileView& tile) {
    // The spec changes first because send_allow_local reads the value from it, and so does the
    // gate when it describes the tiles to a new web process. The proxy is worked out for the whole
    // profile, not for this tile alone.
    tile.spec.allow_local = allow_local;
    gtk_host::apply_profile_proxy(*tile.profile->layer, *tile.profile, std::nullopt);
    gtk_host::send_allow_local(tile);
  });
}

void GtkHost::tile_get_url(std::string label, std::function<void(Result<std::string>)> done) {
  with_tile(*this, std::move(label), [done = std::move(done)](TileView& tile) {
    const char* uri = webkit_web_view_get_uri(tile.view);
    if (!uri) return done(fail("The tile shows no page yet."));
    // The string belongs to the web view and may change with the next navigation, so the answer is
    // a copy.
    done(std::string(uri));
  });
}

void GtkHost::tile_run_script(std::string label, std::string script, std::function<void(std::string json)> done) {
  with_tile(*this, std::move(label), [script = std::move(script), done = std::move(done)](TileView& tile) mutable {
    // Without a callback the script is started and its result ignored, which saves the conversion
    // to JSON.
    if (!done) {
      webkit_web_view_evaluate_javascript(tile.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      return;
    }
    // The C callback can carry only a raw pointer, so the function is moved to the heap; the
    // unique_ptr in the callback takes it back and frees it on each return path.
    auto* owned = new std::function<void(std::string)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        tile.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(std::string)>> done(static_cast<std::function<void(std::string)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // A script that throws is no failure of the call: its answer is the JSON null.
          if (!value) {
            if (error) g_error_free(error);
            return (*done)("null");
          }
          // Undefined has no JSON form, so it is answered as null. A script ending in 1 + 1
          // answers "2", one that returns nothing answers "null".
          gtk_host::GCharPtr text(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
          g_object_unref(value);
          (*done)(text ? std::string(text.get()) : std::string("null"));
        },
        owned);
  });
}

void GtkHost::tile_devtools_call(std::string label, std::string method, std::string params,
                                 std::function<void(std::string json)> done) {
  post_to_main([this, label = std::move(label), method = std::move(method), params = std::move(params),
                done = std::move(done)]() mutable {
    // A tile takes precedence over the fixed labels below and is passed along with its view; for
    // the capture and main windows the tile argument is null. With any other label, `done` is
    // released uncalled.
    if (TileView* tile = tiles_->find(label))
      return gtk_host::devtools_call(*tiles_, tile->view, tile, method, params, std::move(done));
    // The capture window's own focus call runs on its own view, and the canvas capture's screenshot on the
    // main window's.
    if (label == "capture" || (label == "main" && method == "Page.captureScreenshot"))
      if (WebKitWebView* view = webview(label)) gtk_host::devtools_call(*tiles_, view, nullptr, method, params, std::move(done));
    // The canvas picture is mostly taken to be saved: the save dialog is built now, while the page paints
    // the picture, rather than after it.
    if (label == "main" && method == "Page.captureScreenshot")
      if (gtk_host::AppWindow* window = find_window(label)) gtk_host::prepare_save_dialog(*window);
  });
}

void GtkHost::tile_snapshot(std::string label, std::function<void(Result<std::string> png)> done) {
  with_tile(*this, std::move(label), [done = std::move(done)](TileView& tile) { gtk_host::snapshot_png(tile.view, done); });
}

void GtkHost::tile_clear_data(std::string label, std::function<void(Status)> done) {
  with_tile(*this, std::move(label), [done = std::move(done)](TileView& tile) {
    // The enclosing lambda is not mutable, so `done` is copied rather than moved. The heap copy
    // lives until the callback's unique_ptr frees it.
    auto* owned = new std::function<void(Status)>(done);
    // A timespan of 0 clears the data whatever its age. The manager belongs to the profile, so
    // other tiles using the same profile lose their data as well.
    webkit_website_data_manager_clear(
        tile.profile->manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Status)>> done(static_cast<std::function<void(Status)>*>(data));
          GError* error = nullptr;
          if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error))
            return (*done)({});
          (*done)(fail("Failed to clear browsing data: " + gtk_host::take_error_message(error)));
        },
        owned);
  });
}

void GtkHost::tile_show_find(std::string label) {
  with_tile(*this, std::move(label), [this](TileView& tile) { gtk_host::show_find_bar(*tiles_, tile); });
}

void GtkHost::tile_show_downloads(std::string label) {
  with_tile(*this, std::move(label), [this](TileView& tile) { gtk_host::show_download_list(*tiles_, tile); });
}

void GtkHost::tile_watch_keys(std::string label, std::function<bool(const host::KeyPress&)> on_key) {
  // Watchers add up: a second call for the same tile appends another one and replaces nothing.
  with_tile(*this, std::move(label), [on_key = std::move(on_key)](TileView& tile) { tile.key_watchers.push_back(on_key); });
}

void GtkHost::tile_raise(std::string label) {
  with_tile(*this, std::move(label), [this](TileView& tile) { tiles_->raise(tile); });
}

void GtkHost::tile_set_rounded_corners(std::string label, int radius) {
  with_tile(*this, std::move(label), [this, radius](TileView& tile) { tiles_->shape(tile, radius); });
}

void GtkHost::tile_place_all(std::vector<host::TilePlace> places) {
  post_to_main([this, places = std::move(places)] {
    // All places are applied in one main-thread task. Raising waits until the end, so the stacking
    // is settled in a single call, in the order of the list.
    std::vector<TileView*> raised;
    for (const host::TilePlace& place : places) {
      TileView* tile = tiles_->find(place.label);
      // A tile closed since the request was made is skipped; the rest are still placed.
      if (!tile) continue;
      if (place.position || place.size) {
        // A missing half keeps the tile's present value. With position (10, 20) and no size, a
        // tile of 300 by 200 is placed at (10, 20) and stays 300 by 200.
        auto [x, y] = place.position.value_or(std::pair{tile->x, tile->y});
        auto [width, height] = place.size.value_or(std::pair{tile->width, tile->height});
        tiles_->place(*tile, x, y, width, height);
      }
      // Radius, zoom and visibility are touched only when they differ from the present state, so
      // repeating the same places does no needless work on the views.
      if (place.corner_radius && tile->corner_radius != place.corner_radius) tiles_->shape(*tile, *place.corner_radius);
      if (place.zoom && webkit_web_view_get_zoom_level(tile->view) != *place.zoom)
        webkit_web_view_set_zoom_level(tile->view, *place.zoom);
      // This only ever shows a view; a place without `show` does not hide one that is visible.
      if (place.show && !gtk_widget_get_visible(GTK_WIDGET(tile->view))) gtk_widget_show(GTK_WIDGET(tile->view));
      if (place.raise) raised.push_back(tile);
    }
    tiles_->raise_in_order(raised);
  });
}

void GtkHost::choose_files(std::string title, bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) {
  post_to_main([this, title = std::move(title), multiple, done = std::move(done)] {
    gtk_host::AppWindow* main = find_window("main");
    // The dialog is attached to the main window only once that window is revealed; before that it
    // opens without a parent.
    GtkWindow* parent = main && main->revealed() ? GTK_WINDOW(main->window) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                               "_Open", "_Cancel");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    // The response handler takes ownership of this copy and frees it, so it must run no more than
    // once per dialog.
    auto* owned = new std::function<void(std::optional<std::vector<std::string>>)>(done);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                       std::unique_ptr<std::function<void(std::optional<std::vector<std::string>>)>> done(
                           static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(data));
                       // Stays empty unless the user accepts, so a cancelled dialog answers
                       // nullopt rather than an empty list.
                       std::optional<std::vector<std::string>> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         chosen.emplace();
                         GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                         for (GSList* item = names; item; item = item->next) {
                           chosen->emplace_back(static_cast<char*>(item->data));
                           // The caller owns both the names and the list: each name is freed once
                           // copied, the list nodes after the loop.
                           g_free(item->data);
                         }
                         g_slist_free(names);
                       }
                       // A native dialog is not a widget owned by a parent: it is destroyed, then
                       // the reference from its creation is dropped. Both happen before `done`, so
                       // the dialog is gone when the answer is handled.
                       gtk_native_dialog_destroy(native);
                       g_object_unref(native);
                       (*done)(std::move(chosen));
                     }),
                     owned);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

namespace gtk_host {
namespace {

// Checks that the label names a living tile. The commands below rely on this when they dereference
// a second find without testing it; nothing may close the tile between the two.
Result<std::string> tile_label(PluginCall& call) {
  std::string label = TRY(call.text("label"));
  if (!call.host.tiles().find(label)) return fail(fmt::format("webview not found: {}", label));
  return label;
}

// A position or size argument: {"Logical": {x, y}} or {x, y} (width and height for a size).
Result<std::pair<double, double>> pair_argument(PluginCall& call, const char* first, const char* second) {
  const Json* value = TRY(call.member("value"));
  if (!value)
    return fail(framework_errors::invalid_argument(call.operation, "value", framework_errors::missing_key_reason(call.operation, "value")));
  const Json* inner = value;
  // Both forms lead to the same pair: {"Logical": {"x": 10, "y": 20}} and {"x": 10, "y": 20} give
  // (10, 20). The wrapper is only stepped into, and the numbers are not converted.
  if (value->is_object() && value->contains("Logical")) inner = &(*value)["Logical"];
  if (!inner->is_object() || !(*inner)[first].is_number() || !(*inner)[second].is_number())
    return fail(fmt::format("invalid args `value` for command `{}`: expected {} and {}", call.operation, first, second));
  return std::pair{(*inner)[first].get<double>(), (*inner)[second].get<double>()};
}

}  // namespace

// Web views of the application with the window each belongs to: the app windows' own, then the tiles of "main".
void webview_list(PluginCall& call) {
  Json out = Json::array();
  for (AppWindow* window : call.host.app_windows()) out.push_back(Json{{"label", window->label()}, {"windowLabel", window->label()}});
  // Hidden tiles are listed too, since visibility is not looked at.
  for (TileView* tile : call.host.tiles().all()) out.push_back(Json{{"label", tile->label}, {"windowLabel", "main"}});
  call.respond(out);
}

void webview_set_position(PluginCall& call) {
  auto label = tile_label(call);
  if (!label) return call.respond(fail(label.error()));
  auto position = pair_argument(call, "x", "y");
  if (!position) return call.respond(fail(position.error()));
  TileView& tile = *call.host.tiles().find(*label);
  // Placement takes the full rectangle, so the tile's current size is passed back unchanged;
  // webview_set_size does the same with the position.
  call.host.tiles().place(tile, position->first, position->second, tile.width, tile.height);
  call.respond(Json(nullptr));
}

void webview_set_size(PluginCall& call) {
  auto label = tile_label(call);
  if (!label) return call.respond(fail(label.error()));
  auto size = pair_argument(call, "width", "height");
  if (!size) return call.respond(fail(size.error()));
  TileView& tile = *call.host.tiles().find(*label);
  call.host.tiles().place(tile, tile.x, tile.y, size->first, size->second);
  call.respond(Json(nullptr));
}

void webview_set_zoom(PluginCall& call) {
  auto label = tile_label(call);
  if (!label) return call.respond(fail(label.error()));
  auto zoom = call.number("value");
  if (!zoom) return call.respond(fail(zoom.error()));
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // together with zero and negative values. Infinity passes the first test and is caught by the
  // second.
  if (!(*zoom > 0) || !std::isfinite(*zoom))
    return call.respond(fail(framework_errors::invalid_argument(call.operation, "value", "expected a zoom factor above 0")));
  webkit_web_view_set_zoom_level(call.host.tiles().find(*label)->view, *zoom);
  call.respond(Json(nullptr));
}

void webview_visibility(PluginCall& call, bool visible) {
  auto label = tile_label(call);
  if (!label) return call.respond(fail(label.error()));
  GtkWidget* view = GTK_WIDGET(call.host.tiles().find(*label)->view);
  // Only the widget is hidden. The tile stays registered, so its label still works for a later
  // show, move or close.
  visible ? gtk_widget_show(view) : gtk_widget_hide(view);
  call.respond(Json(nullptr));
}

void webview_show(PluginCall& call) { webview_visibility(call, true); }
void webview_hide(PluginCall& call) { webview_visibility(call, false); }

void webview_close(PluginCall& call) {
  auto label = tile_label(call);
  if (!label) return call.respond(fail(label.error()));
  auto closed = call.host.tiles().close(*label);
  // Success is answered with JSON null, as in the other commands; a failed close passes its own
  // error text on.
  call.respond(closed ? Result<Json>(nullptr) : fail(closed.error()));
}

}  // namespace gtk_host
