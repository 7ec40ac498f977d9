// The find bar over a tile: the engine's find controller, counting matches as the text changes.
#include <fmt/format.h>

#include "platform/gtk/browser_panels.h"

namespace gtk_host {
namespace {

// Counting and searching share these options, so the number shown follows the same matching rules
// as the stepping.
constexpr WebKitFindOptions find_options =
    static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The controller belongs to the web view, not to the bar, so handlers connected to it outlive the
// bar unless close_find_bar disconnects them.
WebKitFindController* finder(TileView& tile) { return webkit_web_view_get_find_controller(tile.view); }

void find_search(TileView& tile) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(tile.find_bar->entry));
  // An emptied entry ends the search, which also clears the highlights in the page, and blanks the
  // count instead of searching for nothing.
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder(tile));
    gtk_label_set_text(GTK_LABEL(tile.find_bar->count), "");
    return;
  }
  // The count comes back later through on_counted and a miss through on_not_found; neither call
  // returns a result here. G_MAXUINT means the number of matches is not capped.
  webkit_find_controller_count_matches(finder(tile), text, find_options, G_MAXUINT);
  webkit_find_controller_search(finder(tile), text, find_options, G_MAXUINT);
}

void on_find_changed(GtkSearchEntry*, gpointer data) { find_search(*static_cast<PanelContext*>(data)->tile); }
void on_find_next(GtkWidget*, gpointer data) {
  auto* context = static_cast<PanelContext*>(data);
  webkit_find_controller_search_next(finder(*context->tile));
}
void on_find_previous(GtkWidget*, gpointer data) {
  auto* context = static_cast<PanelContext*>(data);
  webkit_find_controller_search_previous(finder(*context->tile));
}
void on_find_close(GtkWidget*, gpointer data) {
  auto* context = static_cast<PanelContext*>(data);
  close_find_bar(*context->layer, *context->tile);
}
// TRUE stops the key here, so the entry does not handle it as well; other keys return FALSE and
// are typed as usual. Return steps forward, Shift+Return backward.
gboolean on_find_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* context = static_cast<PanelContext*>(data);
  if (event->keyval == GDK_KEY_Escape) {
    close_find_bar(*context->layer, *context->tile);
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
// The controller answers asynchronously, so the count can arrive when the bar is already gone;
// hence the check. A count of 1 gives "1 match", 3 gives "3 matches".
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

}  // namespace

void close_find_bar(TileLayer& layer, TileView& tile) {
  if (!tile.find_bar) return;
  webkit_find_controller_search_finish(finder(tile));
  // This drops both handlers show_find_bar connected with the tile as their data. Without it, each
  // reopening would add another pair to the same controller.
  g_signal_handlers_disconnect_by_data(finder(tile), &tile);
  layer.remove_panel(tile.find_bar->box);
  tile.find_bar.reset();
}

void show_find_bar(TileLayer& layer, TileView& tile) {
  // The widgets and handlers are made once per opening; asking again while the bar is open only
  // empties the entry and focuses it.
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
    auto* context = new PanelContext{&layer, &tile};
    auto free_context = [](gpointer d, GClosure*) { delete static_cast<PanelContext*>(d); };
    // This connection owns the context: free_context deletes it when the closure goes away. The
    // connections below borrow the same pointer, so they must not free it, and this one must stay
    // for as long as they can fire.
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
  // In a bar that was already open, this change reaches find_search through "search-changed" and
  // ends the old search.
  gtk_entry_set_text(GTK_ENTRY(tile.find_bar->entry), "");
  gtk_widget_grab_focus(tile.find_bar->entry);
  // The click that asked for the bar may still hand the focus back to the main view as it ends: the
  // keyboard is given to the bar once more after it.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        GtkWidget* entry = GTK_WIDGET(data);
        // The bar may have been closed before the idle call runs. The reference taken when it was
        // queued keeps the entry valid, and an unmapped entry is left without focus.
        if (gtk_widget_get_mapped(entry)) gtk_widget_grab_focus(entry);
        g_object_unref(entry);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(tile.find_bar->entry), nullptr);
}

}  // namespace gtk_host
