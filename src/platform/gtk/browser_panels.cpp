/*
 * Builds the frame and the flat icon button that panels over a tile share, and takes down a tile's
 * find bar, downloads list and permission prompt in one go.
 */
#include "platform/gtk/browser_panels.h"

namespace gtk_host {

GtkWidget* framed(GtkWidget* content) {
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
  GtkWidget* event_box = gtk_event_box_new();  // a window of its own, painted with the theme's background
  gtk_container_add(GTK_CONTAINER(event_box), content);
  gtk_container_add(GTK_CONTAINER(frame), event_box);
  return frame;
}

GtkWidget* icon_button(const char* icon, const char* tip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  return button;
}

void close_panels(TileLayer& layer, TileView& tile) {
  close_find_bar(layer, tile);
  if (tile.downloads) {
    // The widget goes first: the box pointer lives in the DownloadList that the reset below frees.
    layer.remove_panel(tile.downloads->box);
    tile.downloads.reset();
  }
  if (tile.prompt) {
    layer.remove_panel(tile.prompt);
    tile.prompt = nullptr;
  }
}

}  // namespace gtk_host
