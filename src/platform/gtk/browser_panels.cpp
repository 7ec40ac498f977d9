#include "platform/gtk/browser_panels.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "core/download_names.h"
#include "platform/gtk/gtk_host.h"

namespace gtk_host {
namespace {

namespace fs = std::filesystem;

constexpr WebKitFindOptions find_options =
    static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

GtkWidget* framed(GtkWidget* content) {
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
  GtkWidget* event_box = gtk_event_box_new();  // a window of its own, painted with the theme's background
  gtk_container_add(GTK_CONTAINER(event_box), content);
  gtk_container_add(GTK_CONTAINER(frame), event_box);
  return frame;
}

// --- find ---------------------------------------------------------------------------------------------

WebKitFindController* finder(TileView& tile) { return webkit_web_view_get_find_controller(tile.view); }

void find_search(TileView& tile) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(tile.find_bar->entry));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder(tile));
    gtk_label_set_text(GTK_LABEL(tile.find_bar->count), "");
    return;
  }
  webkit_find_controller_count_matches(finder(tile), text, find_options, G_MAXUINT);
  webkit_find_controller_search(finder(tile), text, find_options, G_MAXUINT);
}

void close_find(TileLayer& layer, TileView& tile) {
  if (!tile.find_bar) return;
  webkit_find_controller_search_finish(finder(tile));
  g_signal_handlers_disconnect_by_data(finder(tile), &tile);
  layer.remove_panel(tile.find_bar->box);
  tile.find_bar.reset();
}

struct FindContext {
  TileLayer* layer;
  TileView* tile;
};

void on_find_changed(GtkSearchEntry*, gpointer data) { find_search(*static_cast<FindContext*>(data)->tile); }
void on_find_next(GtkWidget*, gpointer data) {
  auto* context = static_cast<FindContext*>(data);
  webkit_find_controller_search_next(finder(*context->tile));
}
void on_find_previous(GtkWidget*, gpointer data) {
  auto* context = static_cast<FindContext*>(data);
  webkit_find_controller_search_previous(finder(*context->tile));
}
void on_find_close(GtkWidget*, gpointer data) {
  auto* context = static_cast<FindContext*>(data);
  close_find(*context->layer, *context->tile);
}
gboolean on_find_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* context = static_cast<FindContext*>(data);
  if (event->keyval == GDK_KEY_Escape) {
    close_find(*context->layer, *context->tile);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
    if (event->state & GDK_SHIFT_MASK)
      webkit_find_controller_search_previous(finder(*context->tile));
    else
      webkit_find_controller_search_next(finder(*context->tile));
    return TRUE;
  }
  return FALSE;
}
void on_counted(WebKitFindController*, guint count, gpointer data) {
  TileView* tile = static_cast<TileView*>(data);
  if (!tile->find_bar) return;
  std::string text = count == 1 ? "1 match" : fmt::format("{} matches", count);
  gtk_label_set_text(GTK_LABEL(tile->find_bar->count), text.c_str());
}
void on_not_found(WebKitFindController*, gpointer data) {
  TileView* tile = static_cast<TileView*>(data);
  if (tile->find_bar) gtk_label_set_text(GTK_LABEL(tile->find_bar->count), "No matches");
}

GtkWidget* icon_button(const char* icon, const char* tip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  return button;
}

// --- downloads ----------------------------------------------------------------------------------------

std::set<fs::path>& reserved_destinations() {
  static std::set<fs::path> reserved;
  return reserved;
}

fs::path downloads_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special && *special) return special;
  return fs::path(g_get_home_dir()) / "Downloads";
}

DownloadList& ensure_download_list(TileLayer& layer, TileView& tile);

struct DownloadContext {
  TileLayer* layer;
  std::string label;
  DownloadRow* row = nullptr;
  fs::path destination;
};

DownloadRow* row_of(TileLayer& layer, const std::string& label, WebKitDownload* download) {
  TileView* tile = layer.find(label);
  if (!tile || !tile->downloads) return nullptr;
  for (auto& row : tile->downloads->entries)
    if (row->download.get() == download) return row.get();
  return nullptr;
}

void release_destination(DownloadContext* context) {
  if (!context->destination.empty()) reserved_destinations().erase(context->destination);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* context = static_cast<DownloadContext*>(data);
  fs::path folder = downloads_folder();
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  fs::path path = unique_download_path(folder, safe_download_name(suggested ? suggested : ""), [](const fs::path& p) {
    std::error_code error;
    return reserved_destinations().contains(p) || fs::symlink_status(p, error).type() != fs::file_type::not_found;
  });
  reserved_destinations().insert(path);
  context->destination = path;
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  if (DownloadRow* row = row_of(*context->layer, context->label, download)) {
    (void)row;
  }
  return TRUE;
}

void on_download_progress(WebKitDownload* download, GParamSpec*, gpointer data) {
  auto* context = static_cast<DownloadContext*>(data);
  if (DownloadRow* row = row_of(*context->layer, context->label, download))
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row->progress), webkit_download_get_estimated_progress(download));
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* context = static_cast<DownloadContext*>(data);
  if (DownloadRow* row = row_of(*context->layer, context->label, download)) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row->progress), 1.0);
    if (!g_object_get_data(G_OBJECT(download), "elvora-failed"))
      gtk_label_set_text(GTK_LABEL(row->outcome), "Done");
  }
  release_destination(context);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* context = static_cast<DownloadContext*>(data);
  g_object_set_data(G_OBJECT(download), "elvora-failed", GINT_TO_POINTER(1));
  if (DownloadRow* row = row_of(*context->layer, context->label, download)) {
    std::string text = error && error->message ? fmt::format("Failed: {}", error->message) : "Failed";
    gtk_label_set_text(GTK_LABEL(row->outcome), text.c_str());
  }
}

void free_download_context(gpointer data, GClosure*) {
  auto* context = static_cast<DownloadContext*>(data);
  release_destination(context);
  delete context;
}

void on_downloads_close(GtkWidget*, gpointer data) {
  auto* context = static_cast<FindContext*>(data);
  if (!context->tile->downloads) return;
  context->layer->remove_panel(context->tile->downloads->box);
  context->tile->downloads.reset();
}

DownloadList& ensure_download_list(TileLayer& layer, TileView& tile) {
  if (tile.downloads) return *tile.downloads;
  tile.downloads = std::make_unique<DownloadList>();
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(column), 8);
  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkWidget* title = gtk_label_new("Downloads");
  gtk_widget_set_hexpand(title, TRUE);
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  GtkWidget* close = icon_button("window-close-symbolic", "Close");
  gtk_box_pack_start(GTK_BOX(header), title, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(header), close, FALSE, FALSE, 0);
  tile.downloads->rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* empty = gtk_label_new("No downloads yet.");
  gtk_box_pack_start(GTK_BOX(tile.downloads->rows), empty, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), header, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), tile.downloads->rows, TRUE, TRUE, 0);
  tile.downloads->box = framed(column);
  auto* context = new FindContext{&layer, &tile};
  g_signal_connect_data(close, "clicked", G_CALLBACK(on_downloads_close), context,
                        [](gpointer d, GClosure*) { delete static_cast<FindContext*>(d); }, GConnectFlags(0));
  layer.add_panel(tile, tile.downloads->box, 360, 220, true);
  return *tile.downloads;
}

// --- permissions --------------------------------------------------------------------------------------

std::string origin_of_view(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return "";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  gchar* text = webkit_security_origin_to_string(origin);
  std::string out = text ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return out;
}

// The kinds a request asks for; none for requests this program never grants.
std::vector<std::string> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {"geolocation"};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {"notifications"};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {"clipboard_read"};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {};
    std::vector<std::string> kinds;
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back("microphone");
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back("camera");
    return kinds;
  }
  return {};
}

std::string kinds_text(const std::vector<std::string>& kinds) {
  std::string out;
  for (const std::string& kind : kinds) {
    std::string shown = kind == "clipboard_read" ? "clipboard" : kind;
    out += out.empty() ? shown : " and " + shown;
  }
  return out;
}

struct PromptContext {
  TileLayer* layer;
  TileView* tile;
  bool allow;
};

void answer_ask(TileLayer& layer, TileView& tile, bool allow) {
  if (tile.asks.empty()) return;
  PermissionAsk ask = std::move(tile.asks.front());
  tile.asks.pop_front();
  if (tile.prompt) {
    layer.remove_panel(tile.prompt);
    tile.prompt = nullptr;
  }
  for (const std::string& kind : ask.kinds) {
    Status saved = tile.profile->permissions->set(ask.origin, kind, allow ? "allow" : "deny");
    if (!saved) fmt::print(stderr, "[browser-permissions] {}\n", saved.error());
  }
  if (allow)
    webkit_permission_request_allow(ask.request.get());
  else
    webkit_permission_request_deny(ask.request.get());
  layer.answer_next_ask(tile);
}

void on_prompt_button(GtkWidget*, gpointer data) {
  auto* context = static_cast<PromptContext*>(data);
  answer_ask(*context->layer, *context->tile, context->allow);
}

gboolean on_prompt_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  auto* context = static_cast<PromptContext*>(data);
  answer_ask(*context->layer, *context->tile, false);
  return TRUE;
}

void free_prompt_context(gpointer data, GClosure*) { delete static_cast<PromptContext*>(data); }

}  // namespace

void show_find_bar(TileLayer& layer, TileView& tile) {
  if (!tile.find_bar) {
    tile.find_bar = std::make_unique<FindBar>();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(row), 4);
    tile.find_bar->entry = gtk_search_entry_new();
    gtk_widget_set_hexpand(tile.find_bar->entry, TRUE);
    tile.find_bar->count = gtk_label_new("");
    GtkWidget* previous = icon_button("go-up-symbolic", "Previous match");
    GtkWidget* next = icon_button("go-down-symbolic", "Next match");
    GtkWidget* close = icon_button("window-close-symbolic", "Close");
    gtk_box_pack_start(GTK_BOX(row), tile.find_bar->entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), tile.find_bar->count, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), close, FALSE, FALSE, 0);
    tile.find_bar->box = framed(row);
    auto* context = new FindContext{&layer, &tile};
    auto free_context = [](gpointer d, GClosure*) { delete static_cast<FindContext*>(d); };
    g_signal_connect_data(tile.find_bar->entry, "search-changed", G_CALLBACK(on_find_changed), context, free_context,
                          GConnectFlags(0));
    g_signal_connect(tile.find_bar->entry, "key-press-event", G_CALLBACK(on_find_key), context);
    g_signal_connect(previous, "clicked", G_CALLBACK(on_find_previous), context);
    g_signal_connect(next, "clicked", G_CALLBACK(on_find_next), context);
    g_signal_connect(close, "clicked", G_CALLBACK(on_find_close), context);
    g_signal_connect(finder(tile), "counted-matches", G_CALLBACK(on_counted), &tile);
    g_signal_connect(finder(tile), "failed-to-find-text", G_CALLBACK(on_not_found), &tile);
    layer.add_panel(tile, tile.find_bar->box, 380, 44, true);
  }
  gtk_entry_set_text(GTK_ENTRY(tile.find_bar->entry), "");
  gtk_widget_grab_focus(tile.find_bar->entry);
}

void show_download_list(TileLayer& layer, TileView& tile) { (void)ensure_download_list(layer, tile); }

void track_download(TileLayer& layer, WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  TileView* tile = nullptr;
  for (TileView* candidate : layer.all())
    if (candidate->view == view) tile = candidate;
  auto* context = new DownloadContext{&layer, tile ? tile->label : std::string()};
  g_signal_connect_data(download, "decide-destination", G_CALLBACK(on_decide_destination), context,
                        free_download_context, GConnectFlags(0));
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_download_progress), context);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), context);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), context);
  if (!tile) return;
  // Every download start opens the list again.
  DownloadList& list = ensure_download_list(layer, *tile);
  if (list.entries.empty()) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(list.rows));
    for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
  }
  auto row = std::make_unique<DownloadRow>();
  row->download = retain(download);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  std::string name = uri ? fs::path(uri).filename().string() : "download";
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* title = gtk_label_new(name.c_str());
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_MIDDLE);
  row->progress = gtk_progress_bar_new();
  row->outcome = gtk_label_new("Downloading…");
  gtk_label_set_xalign(GTK_LABEL(row->outcome), 0);
  gtk_box_pack_start(GTK_BOX(line), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), row->progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), row->outcome, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(list.rows), line, FALSE, FALSE, 0);
  gtk_widget_show_all(line);
  list.entries.push_back(std::move(row));
}

void close_panels(TileLayer& layer, TileView& tile) {
  close_find(layer, tile);
  if (tile.downloads) {
    layer.remove_panel(tile.downloads->box);
    tile.downloads.reset();
  }
  if (tile.prompt) {
    layer.remove_panel(tile.prompt);
    tile.prompt = nullptr;
  }
}

void TileLayer::answer_next_ask(TileView& tile) {
  if (tile.prompt || tile.asks.empty()) return;
  const PermissionAsk& ask = tile.asks.front();
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(column), 10);
  std::string text = fmt::format("{} wants to use your {}.", ask.origin, kinds_text(ask.kinds));
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* block = gtk_button_new_with_label("Block");
  GtkWidget* allow = gtk_button_new_with_label("Allow");
  gtk_box_pack_end(GTK_BOX(buttons), allow, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(buttons), block, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
  tile.prompt = framed(column);
  g_signal_connect_data(block, "clicked", G_CALLBACK(on_prompt_button), new PromptContext{this, &tile, false},
                        free_prompt_context, GConnectFlags(0));
  g_signal_connect_data(allow, "clicked", G_CALLBACK(on_prompt_button), new PromptContext{this, &tile, true},
                        free_prompt_context, GConnectFlags(0));
  g_signal_connect_data(block, "key-press-event", G_CALLBACK(on_prompt_key), new PromptContext{this, &tile, false},
                        free_prompt_context, GConnectFlags(0));
  add_panel(tile, tile.prompt, 420, 96, false);
  gtk_widget_grab_focus(block);  // the safe answer is the one Enter gives
}

gboolean on_tile_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  TileView* tile = static_cast<TileView*>(data);
  std::vector<std::string> kinds = kinds_of(request);
  std::string origin = origin_of_view(view);
  if (kinds.empty() || origin.empty()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  bool all_allowed = true;
  for (const std::string& kind : kinds) {
    auto state = tile->profile->permissions->state_of(origin, kind);
    if (state == "deny") {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    all_allowed = all_allowed && state == "allow";
  }
  if (all_allowed) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  TileLayer& layer = *static_cast<TileLayer*>(g_object_get_data(G_OBJECT(view), "elvora-tile-layer"));
  tile->asks.push_back({retain(request), origin, kinds});
  layer.answer_next_ask(*tile);
  return TRUE;
}

gboolean on_tile_permission_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  TileView* tile = static_cast<TileView*>(data);
  std::string name = webkit_permission_state_query_get_name(query);
  std::string kind = name == "clipboard-read" ? "clipboard_read" : name;
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  auto state = text ? tile->profile->permissions->state_of(text, kind) : std::nullopt;
  g_free(text);
  webkit_permission_state_query_finish(query, state == "allow"  ? WEBKIT_PERMISSION_STATE_GRANTED
                                              : state == "deny" ? WEBKIT_PERMISSION_STATE_DENIED
                                                                : WEBKIT_PERMISSION_STATE_PROMPT);
  return TRUE;
}

}  // namespace gtk_host
