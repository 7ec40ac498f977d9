#pragma once
// The stand-ins for the engine's own UI over a tile: the find bar, the downloads list and the site
// permission prompt.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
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
  GtkWidget* progress = nullptr;
  GtkWidget* outcome = nullptr;
};

struct DownloadList {
  GtkWidget* box = nullptr;
  GtkWidget* rows = nullptr;
  std::vector<std::unique_ptr<DownloadRow>> entries;
};

// Removes the tile's panels and answers its open permission questions (denied).
void close_panels(TileLayer& layer, TileView& tile);

}  // namespace gtk_host
