// The downloads of browser tiles: each goes to a free name in the user's downloads folder and is listed,
// with its progress and outcome, in a panel over its tile.
#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "core/download_names.h"
#include "platform/gtk/browser_panels.h"

namespace gtk_host {
namespace {

namespace fs = std::filesystem;

// Names already promised to running downloads. A chosen file may not exist on disk yet, so two
// downloads of "a.pdf" started together would both find the name free without this set. It is
// shared by all tiles and has no lock, so it relies on the download signals arriving on one
// thread.
std::set<fs::path>& reserved_destinations() {
  static std::set<fs::path> reserved;
  return reserved;
}

// The special folder can be unset, in which case "Downloads" under the home folder is used. The
// folder may not exist; on_decide_destination creates it.
fs::path downloads_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special && *special) return special;
  return fs::path(g_get_home_dir()) / "Downloads";
}

DownloadList& ensure_download_list(TileLayer& layer, TileView& tile);

// Shared by the four signal handlers of one download. It stores the tile's label and not a
// pointer, because the tile can close while the download goes on; the handlers look the tile up
// again each time.
struct DownloadContext {
  TileLayer* layer;
  std::string label;
  DownloadRow* row = nullptr;
  fs::path destination;
};

// Returns null when the tile is gone, its panel was closed or the list holds no such row. Callers
// then skip the display and carry on, so closing the panel does not stop a download.
DownloadRow* row_of(TileLayer& layer, const std::string& label, WebKitDownload* download) {
  TileView* tile = layer.find(label);
  if (!tile || !tile->downloads) return nullptr;
  for (auto& row : tile->downloads->entries)
    if (row->download.get() == download) return row.get();
  return nullptr;
}

// Called when the download finishes and again when its context is freed, which covers a download
// whose "finished" signal never came. An empty path means that no destination was chosen.
void release_destination(DownloadContext* context) {
  if (!context->destination.empty()) reserved_destinations().erase(context->destination);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* context = static_cast<DownloadContext*>(data);
  fs::path folder = downloads_folder();
  std::error_code ignored;
  // An error here is not reported; if the folder really is missing, writing the file fails and the
  // download's own failure shows it.
  fs::create_directories(folder, ignored);
  fs::path path = unique_download_path(folder, safe_download_name(suggested ? suggested : ""), [](const fs::path& p) {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as taken. So does a path
    // whose state cannot be read, since only a definite "not found" makes a name free.
    return reserved_destinations().contains(p) || fs::symlink_status(p, error).type() != fs::file_type::not_found;
  });
  reserved_destinations().insert(path);
  context->destination = path;
  // Covers a file that appears after the check above: the download then fails instead of replacing
  // it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  // The row was first named after the address; from here on it shows the name the file really
  // gets, which may differ because of the server's suggestion or a name already in use.
  if (DownloadRow* row = row_of(*context->layer, context->label, download))
    gtk_label_set_text(GTK_LABEL(row->title), download_row_name("", path.string()).c_str());
  // TRUE tells WebKit that the destination has been decided here.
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
    // WebKit emits "finished" after "failed" too, so the mark left by on_download_failed keeps
    // "Done" from overwriting the failure text.
    if (!g_object_get_data(G_OBJECT(download), "elvora-failed"))
      gtk_label_set_text(GTK_LABEL(row->outcome), "Done");
  }
  release_destination(context);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* context = static_cast<DownloadContext*>(data);
  // Set on the download itself and before the row lookup, so the mark exists whether or not a row
  // is showing.
  g_object_set_data(G_OBJECT(download), "elvora-failed", GINT_TO_POINTER(1));
  if (DownloadRow* row = row_of(*context->layer, context->label, download)) {
    std::string text = error && error->message ? fmt::format("Failed: {}", error->message) : "Failed";
    gtk_label_set_text(GTK_LABEL(row->outcome), text.c_str());
  }
}

// Runs when the "decide-destination" closure is destroyed, which is the only connection that owns
// the context; the other three borrow it. Giving it to a second one would delete it twice.
void free_download_context(gpointer data, GClosure*) {
  auto* context = static_cast<DownloadContext*>(data);
  release_destination(context);
  delete context;
}

void on_downloads_close(GtkWidget*, gpointer data) {
  auto* context = static_cast<PanelContext*>(data);
  if (!context->tile->downloads) return;
  // The box has to be removed before the reset, since its pointer is read from the list. The
  // context stays valid after the panel goes because GLib holds the closure while its handler
  // runs.
  context->layer->remove_panel(context->tile->downloads->box);
  context->tile->downloads.reset();
}

// Returns the tile's list, building the panel only if there is none, so it can be called at each
// download start without adding a second panel.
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
  // A placeholder that is not among `entries`; track_download clears it when the first row
  // arrives.
  GtkWidget* empty = gtk_label_new("No downloads yet.");
  gtk_box_pack_start(GTK_BOX(tile.downloads->rows), empty, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), header, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), tile.downloads->rows, TRUE, TRUE, 0);
  tile.downloads->box = framed(column);
  auto* context = new PanelContext{&layer, &tile};
  g_signal_connect_data(close, "clicked", G_CALLBACK(on_downloads_close), context,
                        [](gpointer d, GClosure*) { delete static_cast<PanelContext*>(d); }, GConnectFlags(0));
  layer.add_panel(tile, tile.downloads->box, 360, 220, true);
  return *tile.downloads;
}

}  // namespace

// Prefers the file name of the destination. Otherwise it takes the last part of the address before
// any "?" or "#" and decodes it: "files/my%20report.pdf?v=2" gives "my report.pdf". A name with a
// broken escape stays undecoded, and an address ending in "/" gives "download".
std::string download_row_name(std::string_view uri, std::string_view destination) {
  if (!destination.empty()) return fs::path(destination).filename().string();
  std::string_view address = uri.substr(0, uri.find_first_of("?#"));
  std::string name = address.empty() ? "" : fs::path(address).filename().string();
  if (char* decoded = g_uri_unescape_string(name.c_str(), nullptr)) {
    name = decoded;
    g_free(decoded);
  }
  return name.empty() ? "download" : name;
}

void show_download_list(TileLayer& layer, TileView& tile) { (void)ensure_download_list(layer, tile); }

// Connects the handlers first and only then looks at the tile, so a download that belongs to no
// tile still gets a free destination and simply has no row.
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
  // With no entries, the box can hold only the placeholder. The children are destroyed through the
  // copied list, which is then freed by itself.
  if (list.entries.empty()) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(list.rows));
    for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
  }
  auto row = std::make_unique<DownloadRow>();
  // The row holds the download because row_of finds rows by comparing this pointer.
  row->download = retain(download);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const std::string name = download_row_name(uri ? uri : "", "");
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* title = gtk_label_new(name.c_str());
  row->title = title;
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_MIDDLE);
  row->progress = gtk_progress_bar_new();
  row->outcome = gtk_label_new("Downloading…");
  gtk_label_set_xalign(GTK_LABEL(row->outcome), 0);
  gtk_box_pack_start(GTK_BOX(line), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), row->progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), row->outcome, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(list.rows), line, FALSE, FALSE, 0);
  // New GTK 3 widgets start hidden, and the panel may already be on screen, so the line has to be
  // shown explicitly.
  gtk_widget_show_all(line);
  list.entries.push_back(std::move(row));
}

}  // namespace gtk_host
