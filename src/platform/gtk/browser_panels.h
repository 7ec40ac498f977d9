#pragma once
// The stand-ins for the engine's own UI over a tile: the find bar (browser_find_bar.cpp), the downloads
// list (browser_downloads.cpp) and the site permission prompt (browser_permission_prompt.cpp), and what
// they share.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/browser_tiles.h"

namespace gtk_host {

struct FindBar {
  GtkWidget* box = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
};

struct DownloadRow {
  GObjectPtr<WebKitDownload> download;
  GtkWidget* title = nullptr;  // the file's name, once the download has one
  GtkWidget* progress = nullptr;
  GtkWidget* outcome = nullptr;
};

struct DownloadList {
  GtkWidget* box = nullptr;
  GtkWidget* rows = nullptr;
  std::vector<std::unique_ptr<DownloadRow>> entries;
};

// What a panel's signal handlers reach: the layer it floats on and its tile.
struct PanelContext {
  TileLayer* layer;
  TileView* tile;
};

// `content` in a frame with a window of its own, painted with the theme's background.
[[nodiscard]] GtkWidget* framed(GtkWidget* content);
[[nodiscard]] GtkWidget* icon_button(const char* icon, const char* tip);

// The name a downloads row shows: the file's name once the download has its destination, before that the
// last part of the address's path (without query or fragment, unescaped), else "download".
[[nodiscard]] std::string download_row_name(std::string_view uri, std::string_view destination);

// Where a panel of `width` by `height` floats over a tile at (x, y, tile_width, tile_height): 12 px inside its
// top-right or top-left corner, moved to stay inside the window's overlay of `room_width` by `room_height`.
[[nodiscard]] GdkRectangle panel_position(double x, double y, double tile_width, int width, int height, bool top_right,
                                          int room_width, int room_height);

void close_find_bar(TileLayer& layer, TileView& tile);
// Removes the tile's panels and answers its open permission questions (denied).
void close_panels(TileLayer& layer, TileView& tile);

}  // namespace gtk_host
