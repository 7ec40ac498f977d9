/*
 * Runs the web views that float as tiles over the main window's overlay. TileLayer::create fetches
 * or builds the profile's shared WebKit context, sets up a view, connects the signal handlers with
 * the TileView as their data, records the tile and only then loads its address. From there
 * WebKit's signals go to the handlers in the tile's spec, which allow or refuse navigations,
 * responses and new windows. GTK calls child_position at layout time, so moving a tile means
 * storing numbers and queueing a resize. Labels are mirrored in labels_ under a mutex, while
 * tiles_ is used without one. Closing undoes the wiring before the view is discarded.
 */
#include "platform/gtk/browser_tiles.h"

#include <fmt/format.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cmath>

#include "core/tile_region.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/browser_gate.h"
#include "platform/gtk/browser_panels.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/tile_proxy.h"

namespace gtk_host {
namespace {

// The map holds weak pointers, so a context lives only as long as something else holds it, and a
// later tile with that key builds a new one. Asking for an unknown key creates an empty slot; the
// reference stays valid when other keys are added, as std::map does not move its entries.
std::weak_ptr<ProfileContext>& context_slot(const std::string& key) {
  static std::map<std::string, std::weak_ptr<ProfileContext>> contexts;
  return contexts[key];
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer layer) {
  track_download(*static_cast<TileLayer*>(layer), download);
}

// Notification permissions come from the profile's own answers, for every page of the context.
void on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  auto* profile = static_cast<ProfileContext*>(data);
  GList* allowed = nullptr;
  GList* denied = nullptr;
  for (const Json& entry : profile->permissions->list()) {
    if (entry["kind"] != "notifications") continue;
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(entry["origin"].get<std::string>().c_str());
    // A stored state other than "allow" counts as denied.
    if (entry["state"] == "allow")
      allowed = g_list_append(allowed, origin);
    else
      denied = g_list_append(denied, origin);
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  // The lists own the origins made above, so the elements are released together with the list.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

TileView* tile_of(gpointer data) { return static_cast<TileView*>(data); }

// Looks the switch up by its identifier among the features this WebKit reports. An identifier it
// does not know changes nothing and raises no error.
void set_feature(WebKitSettings* settings, std::string_view identifier, bool enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (webkit_feature_get_identifier(feature) == identifier) webkit_settings_set_feature_enabled(settings, feature, enabled);
  }
  webkit_feature_list_unref(features);
}

// Returning TRUE means that the decision is answered here or will be answered later; FALSE leaves
// it to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  TileView* tile = tile_of(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    webkit_policy_decision_ignore(decision);  // no window ever opens; the check runs later, off this thread
    if (tile->spec.handlers.on_new_window) tile->spec.handlers.on_new_window(url);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The decision is kept and answered later, so the main thread never waits for a name lookup.
    std::shared_ptr<WebKitPolicyDecision> kept(retain(decision).release(), g_object_unref);
    // The callback captures the kept decision, the alive flag and the post function instead of the
    // tile, which may be closed before the answer comes. The answer is carried to the main thread,
    // and *alive is read there, where closing a tile clears it. on_navigation itself must be set,
    // since it is called without a check.
    tile->spec.handlers.on_navigation(url, [kept, alive = tile->alive, post = tile->post_to_main](bool allow) {
      post([kept, alive, allow] {
        if (!*alive) return;
        if (allow)
          webkit_policy_decision_use(kept.get());
        else
          webkit_policy_decision_ignore(kept.get());
      });
    });
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
    std::string url = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // The lock and the target rule come first: a refused document is not saved either.
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      // A type WebKit cannot display turns into a download, unless it is the main document and
      // on_main_download refuses it. With no handler set, the download goes ahead.
      if (main && tile->spec.handlers.on_main_download && !tile->spec.handlers.on_main_download(url))
        webkit_policy_decision_ignore(decision);
      else
        webkit_policy_decision_download(decision);
      return TRUE;
    }
    // Displayable responses of subframes and subresources are left to WebKit's default.
    if (!main) return FALSE;
    if (tile->spec.handlers.on_main_response && !tile->spec.handlers.on_main_response(url)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  return FALSE;
}

// Follows the main document: the start and each redirect can be refused, a commit resets what
// belonged to the previous document, and the finish is reported or leads back to the page shown
// before a refusal.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  TileView* tile = tile_of(data);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && tile->spec.handlers.on_main_start && !tile->spec.handlers.on_main_start(uri))
      webkit_web_view_stop_loading(view);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document is in place. Style sheets sit in the content manager and would go on applying
    // to the next page, so they are removed there before their references are dropped.
    ++tile->document;
    for (auto& [id, sheet] : tile->style_sheets) {
      webkit_user_content_manager_remove_style_sheet(tile->content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }
    tile->style_sheets.clear();
    // Files set aside for the previous document's chooser must not reach the new one.
    tile->pending_files.reset();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    // Taking the value out also clears it, so one refusal leads to one reload at most, even when
    // this load ended elsewhere.
    auto refused_from = std::exchange(tile->refused_from, std::nullopt);
    // A refusal that ended on about:blank brings back the page shown before it, and the blank step
    // is not reported as finished. If that page was about:blank itself, there is nothing to bring
    // back.
    if (refused_from && g_strcmp0(uri, "about:blank") == 0 && *refused_from != "about:blank") {
      webkit_web_view_load_uri(view, refused_from->c_str());
      return;
    }
    if (uri && tile->spec.handlers.on_load_finished) tile->spec.handlers.on_load_finished(uri);
  }
}

// Makes the address and the error text show up as plain characters in the failure card. Each input
// character is handled once, so the ampersand that an escape brings in is not escaped again.
std::string escaped_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A page that could not load shows a card of the app's look in place of the engine's plain page. A load
// that was stopped (a refusal, a new navigation) shows nothing.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // A load that became a download, or that a plugin takes over, is no failure to show either. A
  // null error matches none of these and gets the card with its fallback sentence.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
    return FALSE;
  const std::string address = escaped_html(uri ? uri : "");
  const std::string reason = escaped_html(error && error->message ? error->message : "The page could not be loaded.");
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"dark\">"
      "<title>Page not available</title><style>"
      "html,body{height:100%;margin:0}body{display:flex;align-items:center;justify-content:center;"
      "background:#18181b;color:#fafafa;font:14px system-ui,sans-serif}"
      ".card{max-width:460px;margin:24px;padding:24px 28px;border:1px solid #3f3f46;border-radius:12px;"
      "background:#27272a;box-shadow:0 12px 32px rgba(0,0,0,.45)}"
      "h1{margin:0 0 8px;font-size:18px;font-weight:600}p{margin:6px 0;color:#a1a1aa;line-height:1.5}"
      ".address{color:#d4d4d8;word-break:break-all}</style></head><body><div class=\"card\">"
      "<h1>This page could not be loaded</h1><p class=\"address\">" +
      address + "</p><p>" + reason + "</p></div></body></html>";
  // The card is loaded under the failed address, so the view goes on reporting that address and
  // not one of the card's own.
  webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
  return TRUE;
}

// The gate of the page's web process refused a top-level request outside the tile's lock before it was sent.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  // Messages with other names are left unhandled for whoever else listens.
  if (g_strcmp0(webkit_user_message_get_name(message), "refused-request") != 0) return FALSE;
  GVariant* value = webkit_user_message_get_parameters(message);
  TileView* tile = tile_of(data);
  WebKitBackForwardListItem* shown = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
  // The current history entry is the page the user was on. on_load_changed reads it if the refused
  // load finishes on a blank page.
  if (shown) tile->refused_from = webkit_back_forward_list_item_get_uri(shown);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) && tile->spec.handlers.on_main_refused)
    tile->spec.handlers.on_main_refused(g_variant_get_string(value, nullptr));
  return TRUE;
}

// A script's window.open comes here rather than to the new-window decision: refused the same way.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  TileView* tile = tile_of(data);
  const char* uri = action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
  if (uri && tile->spec.handlers.on_new_window) tile->spec.handlers.on_new_window(uri);
  // Null tells WebKit that no view was made, so window.open gets no window.
  return nullptr;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  TileView* tile = tile_of(data);
  // dispatch_key sets synthetic_keys while it delivers, so keys from DevTools never reach the
  // watchers and go on to the page.
  if (tile->key_watchers.empty() || tile->synthetic_keys) return FALSE;
  // Lower-casing makes Ctrl+Shift+T arrive as "t" with shift set, so watchers compare one
  // spelling. A keyval without a name gives an empty string.
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  host::KeyPress press{name ? name : "", (event->state & GDK_CONTROL_MASK) != 0, (event->state & GDK_SHIFT_MASK) != 0};
  bool handled = false;
  // The watcher is called before the "or", so each one sees the press even after an earlier one
  // has handled it; swapping the operands would skip the rest.
  for (auto& watcher : tile->key_watchers) handled = watcher(press) || handled;
  return handled ? TRUE : FALSE;
}

// A click in a tile gives it the keyboard, away from the main page or a panel.
gboolean on_button_press(GtkWidget* widget, GdkEventButton*, gpointer) {
  if (!gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
  // FALSE lets the click carry on to the page.
  return FALSE;
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  TileView* tile = tile_of(data);
  if (!tile->pending_files) return FALSE;  // the engine's own dialog
  // WebKit expects an array ending in null. The pointers borrow from pending_files, which is why
  // it is reset only after the call below.
  std::vector<const gchar*> files;
  for (const std::string& file : *tile->pending_files) files.push_back(file.c_str());
  files.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, files.data());
  // The files serve one chooser; the next one opens the engine's dialog again, unless new files
  // are set.
  tile->pending_files.reset();
  return TRUE;
}

// A page's own print call opens GTK's print dialog beside the window, never modally; "Print" prints the page.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_print_unix_dialog_new("Print", GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_print_unix_dialog_set_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), webkit_print_operation_get_page_setup(operation));
  // on_print returns before the user answers, so the connection holds a reference to the operation
  // and drops it when the dialog is destroyed. Responses other than "Print" just close the dialog.
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                          auto* operation = static_cast<WebKitPrintOperation*>(data);
                          if (response == GTK_RESPONSE_OK) {
                            auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
                            webkit_print_operation_set_print_settings(operation, gtk_print_unix_dialog_get_settings(unix_dialog));
                            webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(unix_dialog));
                            webkit_print_operation_print(operation);
                          }
                          gtk_widget_destroy(GTK_WIDGET(dialog));
                        }),
                        g_object_ref(operation), [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

ProfileContext::~ProfileContext() {
  // The WebKit context can outlive this object through references held elsewhere, so handlers that
  // carry this object as their data are cut off before it goes.
  if (context) g_signal_handlers_disconnect_by_data(context, this);
  if (context) g_object_unref(context);
  if (manager) g_object_unref(manager);
}

namespace {

// Tiles with the same key share one context, and with it cookies, cache and permissions. While one
// is alive, its folder and permissions stand and those of the given profile are not looked at.
Result<std::shared_ptr<ProfileContext>> profile_context(TileLayer& layer, const host::TileProfile& profile) {
  auto& slot = context_slot(profile.key);
  if (auto live = slot.lock()) return live;
  auto made = std::make_shared<ProfileContext>();
  made->key = profile.key;
  made->permissions = profile.permissions;
  made->spare_views = profile.spare_views;
  // A profile without a folder keeps its website data in memory only.
  if (profile.folder.empty()) {
    made->manager = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string data = profile.folder.string();
    const std::string cache = (profile.folder / "cache").string();
    made->manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                    cache.c_str(), nullptr);
    // Cookies are kept in memory unless the profile names a file for them.
    const std::string cookies = (profile.folder / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(made->manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  made->context = webkit_web_context_new_with_website_data_manager(made->manager);
  // If the gate cannot be installed, the slot is still empty, so the next tile tries afresh, and
  // the destructor of ProfileContext releases what was built so far.
  TRY(install_tile_gate(layer, *made));
  g_signal_connect(made->context, "download-started", G_CALLBACK(on_download_started), &layer);
  g_signal_connect(made->context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notifications),
                   made.get());
  // The slot holds only a weak pointer; the returned one is what keeps the context alive.
  slot = made;
  return made;
}

}  // namespace

TileLayer::TileLayer(GtkHost& host) : host_(host) {}

TileLayer::~TileLayer() {
  // Calls close_view and not close, which would erase from tiles_ while this loop walks it.
  for (auto& [label, tile] : tiles_) (void)close_view(*tile);
}

bool TileLayer::exists(std::string_view label) {
  std::lock_guard held(mutex_);
  return labels_.contains(label);
}

// Gives one key per tile, so a profile with three tiles appears three times.
std::vector<std::string> TileLayer::profile_keys() {
  std::lock_guard held(mutex_);
  std::vector<std::string> keys;
  for (const auto& [label, key] : labels_) keys.push_back(key);
  return keys;
}

// The main window is looked up on each call and may be missing, in which case callers get null.
// The position signal is connected once per overlay, with connected_ remembering which one has it.
GtkOverlay* TileLayer::overlay() {
  AppWindow* main = host_.find_window("main");
  if (!main || !main->overlay) return nullptr;
  auto* overlay = GTK_OVERLAY(main->overlay);
  if (connected_ != overlay) {
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(&TileLayer::child_position), this);
    connected_ = overlay;
  }
  return overlay;
}

// GTK asks here where each overlay child belongs. The child is looked for among the tiles, then
// the spare views, then the panels; FALSE gives an unknown child GTK's own placement.
gboolean TileLayer::child_position(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* out, gpointer self) {
  auto* layer = static_cast<TileLayer*>(self);
  for (auto& [label, tile] : layer->tiles_) {
    if (GTK_WIDGET(tile->view) != child) continue;
    out->x = static_cast<int>(std::lround(tile->x));
    out->y = static_cast<int>(std::lround(tile->y));
    // Sizes are at least one pixel: a tile 0.3 wide rounds to 0 and is given 1.
    out->width = std::max(1, static_cast<int>(std::lround(tile->width)));
    out->height = std::max(1, static_cast<int>(std::lround(tile->height)));
    return TRUE;
  }
  if (layer->spares_.holds(child)) {
    *out = {-20000, -20000, 800, 600};  // drawn, never seen
    return TRUE;
  }
  auto panel = layer->panels_.find(child);
  if (panel == layer->panels_.end()) return FALSE;
  TileView* tile = panel->second.first;
  // The size is the one given to add_panel; the position follows the tile's current place.
  auto [width, height] = panel->second.second;
  *out = panel_position(tile->x, tile->y, tile->width, width, height, layer->panel_top_right_[child],
                        gtk_widget_get_allocated_width(GTK_WIDGET(overlay)),
                        gtk_widget_get_allocated_height(GTK_WIDGET(overlay)));
  return TRUE;
}

GdkRectangle panel_position(double x, double y, double tile_width, int width, int height, bool top_right,
                            int room_width, int room_height) {
  // With a tile at x = 100 that is 800 wide and a panel of 420, the right corner gives 100 + 800 -
  // 420 - 12 = 468 and the left one 112.
  GdkRectangle out{static_cast<int>(std::lround(top_right ? x + tile_width - width - 12 : x + 12)),
                   static_cast<int>(std::lround(y + 12)), width, height};
  // A panel of a tile that reaches past the window stays inside it.
  out.x = std::max(0, std::min(out.x, room_width - width));
  // The outer max wins when the panel is larger than the room: height 96 in a room of 60 gives -36
  // and then 0, so the top edge stays visible. The line above does the same for the left edge.
  out.y = std::max(0, std::min(out.y, room_height - height));
  return out;
}

// Builds the tile completely before it enters labels_ and tiles_, so an early failure leaves
// neither with a half-made entry.
Status TileLayer::create(host::TileSpec spec) {
  if (tiles_.contains(spec.label)) return fail(fmt::format("a webview with label `{}` already exists", spec.label));
  GtkOverlay* over = overlay();
  if (!over) return fail("Main window not found");
  auto tile = std::make_unique<TileView>();
  tile->label = spec.label;
  tile->x = spec.x;
  tile->y = spec.y;
  tile->width = spec.width;
  tile->height = spec.height;
  tile->profile = TRY(profile_context(*this, spec.profile));
  if (!spec.profile.filter_proxy.empty()) tile->profile->filter_proxy = spec.profile.filter_proxy;
  // The new tile is not in tiles_ yet, so its allow_local is passed along here.
  apply_profile_proxy(*this, *tile->profile, spec.allow_local);
  // Captures the host and not the tile, because the function is copied into navigation answers
  // that may outlive the tile.
  tile->post_to_main = [&host = host_](std::function<void()> fn) { host.post_to_main(std::move(fn)); };
  // Its own content manager: no message handler, no bridge script; only the tile's page scripts. A spare
  // view of the profile comes with an empty one and its web process already running.
  std::optional<SpareView> spare = spares_.take(*tile->profile);
  tile->content = spare ? spare->content : webkit_user_content_manager_new();
  if (spec.main_frame_script) {
    // Scripts are added before the first load, so they already run at the start of the first
    // document. The content manager keeps its own reference, and the local one is dropped.
    WebKitUserScript* script = webkit_user_script_new(spec.main_frame_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(tile->content, script);
    webkit_user_script_unref(script);
  }
  if (spec.all_frames_script) {
    WebKitUserScript* script = webkit_user_script_new(spec.all_frames_script->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(tile->content, script);
    webkit_user_script_unref(script);
  }
  if (spare) {
    tile->view = spare->view;
  } else {
    tile->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", tile->profile->context,
                                              "user-content-manager", tile->content, nullptr));
    // A new widget's reference is floating; sinking it gives the tile one of its own, so the view
    // does not depend on its place in the overlay.
    g_object_ref_sink(tile->view);
  }
  // Before the tile's own handlers: its key watchers see a held key when it is handed over.
  if (AppWindow* main = host_.find_window("main"); main && main->input) {
    // The input object gets the address of a field inside the tile, so it has to be detached
    // before the tile is freed; close_view does that.
    main->input->attach(tile->view, &tile->synthetic_keys);
    tile->input = main->input;
  }
  WebKitSettings* settings = webkit_web_view_get_settings(tile->view);
  webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);  // every request is refused anyway
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A link's activation opens a connection to its host ahead of the navigation, before any policy is
  // asked: a locked tile makes none, so a host outside its lock sees nothing at all.
  if (spec.site_lock_domains) set_feature(settings, "LinkPreconnect", false);
  // Serves as the data of each handler below. The TileView sits on the heap, so its address stays
  // the same when the unique_ptr moves into the map, and close_view later disconnects by it.
  TileView* raw = tile.get();
  // The permission handler's data is the tile, so it finds the layer through this entry.
  g_object_set_data(G_OBJECT(tile->view), "elvora-tile-layer", this);
  g_signal_connect(tile->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(tile->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(tile->view, "load-failed", G_CALLBACK(on_load_failed), raw);
  g_signal_connect(tile->view, "create", G_CALLBACK(on_create), raw);
  g_signal_connect(tile->view, "user-message-received", G_CALLBACK(on_user_message), raw);
  g_signal_connect(tile->view, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(tile->view, "button-press-event", G_CALLBACK(on_button_press), raw);
  g_signal_connect(tile->view, "run-file-chooser", G_CALLBACK(on_file_chooser), raw);
  g_signal_connect(tile->view, "permission-request", G_CALLBACK(on_tile_permission_request), raw);
  g_signal_connect(tile->view, "print", G_CALLBACK(on_print), raw);
  g_signal_connect(tile->view, "query-permission-state", G_CALLBACK(on_tile_permission_query), raw);
  // The parameter is emptied here; the code below reads raw->spec instead.
  tile->spec = std::move(spec);

  if (spare) {
    // A spare is already a child of the overlay and only needs a new layout. That layout comes
    // after the tile has entered tiles_, so child_position then finds it there.
    gtk_widget_queue_resize(GTK_WIDGET(over));  // from its place off screen to the tile's
  } else {
    gtk_overlay_add_overlay(over, GTK_WIDGET(tile->view));
    gtk_widget_show(GTK_WIDGET(tile->view));
  }
  {
    // The lock covers labels_ only, the copy that exists and profile_keys read.
    std::lock_guard held(mutex_);
    labels_[tile->label] = tile->profile->key;
  }
  // The local pointer is empty after this; raw still points at the same object, now owned by the
  // map.
  tiles_.emplace(tile->label, std::move(tile));
  // Listed first: the web process this load starts is told the tile's permission. A spare's process is
  // already running and is told before the load (one channel, so in this order).
  if (spare && raw->spec.allow_local) send_allow_local(*raw);
  if (spare && raw->spec.site_lock_domains) send_site_lock(*raw);
  webkit_web_view_load_uri(raw->view, raw->spec.url.c_str());
  return {};
}

// A focus widget that goes leaves its window with none, and keys then reach no page until a click: the
// keyboard goes back to the app's page first.
void TileLayer::keep_focus_from(GtkWidget* going) {
  AppWindow* main = host_.find_window("main");
  if (!going || !main || !main->view) return;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(main->view));
  if (!GTK_IS_WINDOW(toplevel)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  // Focus moves only if it sits on the widget that goes or somewhere inside it; focus elsewhere is
  // left alone.
  if (focus && (focus == going || gtk_widget_is_ancestor(focus, going))) gtk_widget_grab_focus(GTK_WIDGET(main->view));
}

// The common end of close and of the destructor. The alive flag falls first, so navigation answers
// that are still on their way do nothing when they arrive.
Status TileLayer::close_view(TileView& tile) {
  *tile.alive = false;
  // raised_ holds bare view pointers and must not keep one to a view that goes.
  std::erase(raised_, tile.view);
  for (auto& [id, sheet] : tile.style_sheets) webkit_user_style_sheet_unref(sheet);
  tile.style_sheets.clear();
  // Waiting questions are denied without storing an answer, so the user is asked again another
  // time.
  for (PermissionAsk& ask : tile.asks) webkit_permission_request_deny(ask.request.get());
  tile.asks.clear();
  // panels_ points at the tile, so its panels have to go while the tile still exists.
  close_panels(*this, tile);
  // Done before the view is discarded, because the ancestor check needs it in its place in the
  // window.
  keep_focus_from(GTK_WIDGET(tile.view));
  if (tile.view) {
    // The input object is held weakly and may be gone already, with nothing left to detach from.
    if (auto input = tile.input.lock()) input->detach(tile.view);
    // The view may live on for a while in other hands; without this its signals would reach a
    // freed tile.
    g_signal_handlers_disconnect_by_data(tile.view, &tile);
  }
  discard_web_view(tile.view, tile.content);
  return {};
}

// An unknown label counts as closed already and succeeds.
Status TileLayer::close(const std::string& label) {
  auto it = tiles_.find(label);
  if (it == tiles_.end()) return {};
  // Leaves the map first, so find and child_position no longer meet a tile that is being taken
  // apart. The local pointer keeps it and its profile context alive until close_view has returned.
  std::unique_ptr<TileView> tile = std::move(it->second);
  tiles_.erase(it);
  {
    std::lock_guard held(mutex_);
    labels_.erase(label);
  }
  // The tile has left tiles_ by now and no new one joins, hence the empty setting.
  apply_profile_proxy(*this, *tile->profile, std::nullopt);
  if (tile->profile->spare_views) spares_.want(tile->profile);
  return close_view(*tile);
}

// The pointer stays valid until the tile is closed; null means that there is no such label.
TileView* TileLayer::find(std::string_view label) {
  auto it = tiles_.find(label);
  return it == tiles_.end() ? nullptr : it->second.get();
}

std::vector<TileView*> TileLayer::all() {
  std::vector<TileView*> out;
  for (auto& [label, tile] : tiles_) out.push_back(tile.get());
  return out;
}

void TileLayer::place(TileView& tile, double x, double y, double width, double height) {
  // An unchanged place costs no layout. The comparison is exact, so even a tiny difference goes
  // through.
  if (tile.x == x && tile.y == y && tile.width == width && tile.height == height) return;
  tile.x = x;
  tile.y = y;
  tile.width = width;
  tile.height = height;
  // Nothing moves yet: child_position reads the new numbers at the next layout.
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(tile.view))) gtk_widget_queue_resize(parent);
  // The shape also bounds where the tile takes pointer input: it follows the size.
  if (tile.corner_radius) shape(tile, *tile.corner_radius);
}

void TileLayer::raise_in_order(const std::vector<TileView*>& tiles) {
  // Already in that order when the views appear in it among the ones last raised, the last of them at the
  // very front.
  size_t at = 0;
  // Walks raised_ once and counts how many of the wanted views turn up in order. With A, X, B
  // raised and A, B wanted, the count reaches 2 and B is last, so nothing is done; with A, B, X
  // the last one is wrong and the tiles are raised.
  for (WebKitWebView* view : raised_) {
    if (at < tiles.size() && tiles[at]->view == view) ++at;
  }
  bool ordered = at == tiles.size() && (tiles.empty() || (!raised_.empty() && raised_.back() == tiles.back()->view));
  if (ordered) return;
  // Raising from first to last leaves the last tile at the front.
  for (TileView* tile : tiles) raise(*tile);
}

void TileLayer::raise(TileView& tile) {
  GtkOverlay* over = overlay();
  if (!over) return;
  // Removing before appending keeps each view in the list once, with the frontmost at the end.
  std::erase(raised_, tile.view);
  raised_.push_back(tile.view);
  // Position -1 is the end of the overlay's list, which is drawn last and so on top.
  gtk_overlay_reorder_overlay(over, GTK_WIDGET(tile.view), -1);
  // Panels of every tile stay above the tiles.
  for (auto& [panel, owner] : panels_) gtk_overlay_reorder_overlay(over, panel, -1);
  // A view that is not realized has no window yet; then only the overlay's order changes.
  if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(tile.view))) {
    if (GdkWindow* holder = gdk_window_get_parent(window)) gdk_window_raise(holder);
    gdk_window_raise(window);
  }
}

void TileLayer::shape(TileView& tile, int radius) {
  // Stored before the early return below, so place can apply it later if the view is not realized
  // now.
  tile.corner_radius = radius;
  GtkWidget* widget = GTK_WIDGET(tile.view);
  // The size the tile was last given, which its allocation follows on the next layout.
  int width = static_cast<int>(std::lround(tile.width));
  int height = static_cast<int>(std::lround(tile.height));
  if (width <= 0 || height <= 0 || !gtk_widget_get_realized(widget)) return;
  cairo_region_t* region = cairo_region_create();
  // The region is the union of the rectangles returned for this size and radius; what lies outside
  // it is neither drawn nor clickable.
  for (const RegionRect& row : rounded_bottom_region(width, height, radius)) {
    cairo_rectangle_int_t rect{row.x, row.y, row.width, row.height};
    cairo_region_union_rectangle(region, &rect);
  }
  gtk_widget_shape_combine_region(widget, region);
  // The overlay draws each child through a window of its own, placed at the tile: it is cut the same way.
  if (GdkWindow* own = gtk_widget_get_window(widget))
    if (GdkWindow* holder = gdk_window_get_parent(own); holder && holder != gtk_widget_get_window(gtk_widget_get_parent(widget)))
      gdk_window_shape_combine_region(holder, region, 0, 0);
  cairo_region_destroy(region);
}

void TileLayer::add_panel(TileView& tile, GtkWidget* panel, int width, int height, bool top_right) {
  GtkOverlay* over = overlay();
  if (!over) return;
  // Recorded before the overlay gets the widget, because child_position looks the tile and the
  // size up here.
  panels_[panel] = {&tile, {width, height}};
  panel_top_right_[panel] = top_right;
  gtk_overlay_add_overlay(over, panel);
  gtk_widget_show_all(panel);
}

void TileLayer::remove_panel(GtkWidget* panel) {
  // Comes first, while the panel is still in the window and focus inside it can be recognised.
  keep_focus_from(panel);
  panels_.erase(panel);
  panel_top_right_.erase(panel);
  // The removal may free the widget, so the map entries are erased beforehand and callers drop
  // their own pointer afterwards.
  if (GtkWidget* parent = gtk_widget_get_parent(panel)) gtk_container_remove(GTK_CONTAINER(parent), panel);
}

}  // namespace gtk_host
