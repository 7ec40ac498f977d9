// Real tiles: one placement call moves, sizes, zooms, shows and stacks them, in one main-loop turn; closing
// one hands the keyboard back to the app's page.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "harness.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/browser_tiles.h"

namespace {

// Permission store that remembers nothing: lookups find no state, a set succeeds without effect
// and the list is an empty array.
class PlacementPermissions : public host::SitePermissions {
 public:
  std::optional<std::string> state_of(std::string_view, std::string_view) override { return std::nullopt; }
  Status set(std::string_view, std::string_view, std::string_view) override { return {}; }
  Json list() override { return Json::array(); }
};

class TilePlacementTest : public harness::LoadedHostSuite {
 protected:
  // Creates a tile and turns the main loop until the creation callback has answered, then looks
  // the tile up by label. It returns a value, so it can only use expectations; callers assert the
  // pointer themselves.
  gtk_host::TileView* open(const std::string& label) {
    host::TileSpec spec{.label = label, .url = "about:blank", .x = -10000, .y = -10000, .width = 200, .height = 100,
                        .user_agent = "tile-test",
                        .profile = {.key = "placement", .folder = {}, .permissions = std::make_shared<PlacementPermissions>()}};
    spec.handlers.on_navigation = [](std::string, std::function<void(bool)> decide) { decide(true); };
    // Empty until the callback runs, which tells "no answer yet" apart from a failed status.
    std::optional<Status> made;
    loaded->host().tile_create(std::move(spec), [&](Status status) { made = std::move(status); });
    EXPECT_TRUE(harness::spin_until([&] { return made.has_value(); }));
    EXPECT_TRUE(made && *made);
    return loaded->host().tiles().find(label);
  }
  // Waits for the callback, so a label can be opened again after this returns, as the keyboard
  // test does.
  void close(const std::string& label) {
    bool closed = false;
    loaded->host().tile_close(label, [&](Status) { closed = true; });
    ASSERT_TRUE(harness::spin_until([&] { return closed; }));
  }
  // The position of the tile's view among the overlay's children: later is drawn above.
  static int stacking(gtk_host::TileView* tile) {
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(tile->view));
    GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
    int index = g_list_index(children, tile->view);
    // Frees only the list; the child widgets stay with the overlay.
    g_list_free(children);
    return index;
  }
  // The condition is never true, so the loop runs for the full 100 ms and the placement can take
  // effect before anything is checked.
  void place_all(std::vector<host::TilePlace> places) {
    loaded->host().tile_place_all(std::move(places));
    harness::spin_until([] { return false; }, std::chrono::milliseconds(100));
  }
};

TEST_F(TilePlacementTest, OneCallPlacesZoomsShowsAndStacksEveryTileItNames) {
  gtk_host::TileView* a = open("bw-00000000-0000000a");
  gtk_host::TileView* b = open("bw-00000000-0000000b");
  ASSERT_TRUE(a && b);
  // Hidden first, so that `show` has something to change.
  gtk_widget_hide(GTK_WIDGET(a->view));
  // Both real tiles are raised in list order, which leaves b, the last one, on top. The entry
  // between them names a tile that was never opened; it must not keep b from being placed.
  place_all({{.label = "bw-00000000-0000000a", .position = std::pair{10.0, 20.0}, .size = std::pair{300.0, 200.0}, .zoom = 0.5,
              .corner_radius = 8, .show = true, .raise = true},
             {.label = "bw-00000000-000000ff", .position = std::pair{1.0, 1.0}, .raise = true},
             {.label = "bw-00000000-0000000b", .position = std::pair{400.0, 20.0}, .raise = true}});
  EXPECT_EQ(std::tuple(a->x, a->y, a->width, a->height), std::tuple(10.0, 20.0, 300.0, 200.0));
  // Only a position was given for b, so it keeps the 200 x 100 it was opened with.
  EXPECT_EQ(std::tuple(b->x, b->y, b->width, b->height), std::tuple(400.0, 20.0, 200.0, 100.0));
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(a->view), 0.5);
  EXPECT_EQ(a->corner_radius, 8);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(a->view)));
  EXPECT_LT(stacking(a), stacking(b));
  // The other way round: b goes behind a.
  place_all({{.label = "bw-00000000-0000000b", .raise = true}, {.label = "bw-00000000-0000000a", .raise = true}});
  EXPECT_GT(stacking(a), stacking(b));
  close("bw-00000000-0000000a");
  close("bw-00000000-0000000b");
}

// A closed tile whose page or find bar had the keyboard leaves it with the app's page, not with no widget.
TEST_F(TilePlacementTest, ClosingATileThatHasTheKeyboardGivesItToTheAppsPage) {
  gtk_host::AppWindow* main = loaded->host().find_window("main");
  ASSERT_TRUE(main);
  // Focus is kept per toplevel window, so it is read from the one holding the app's page.
  GtkWindow* toplevel = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main->view)));
  for (bool find_bar : {false, true}) {
    SCOPED_TRACE(find_bar ? "the find bar" : "the page");
    gtk_host::TileView* tile = open("bw-00000000-0000000c");
    ASSERT_TRUE(tile);
    gtk_widget_show(GTK_WIDGET(tile->view));
    if (find_bar) gtk_host::show_find_bar(loaded->host().tiles(), *tile);
    else gtk_widget_grab_focus(GTK_WIDGET(tile->view));
    // Makes sure the keyboard has really left the app's page; otherwise the check after closing
    // would pass even if the close did nothing.
    ASSERT_NE(gtk_window_get_focus(toplevel), GTK_WIDGET(main->view));
    close("bw-00000000-0000000c");
    EXPECT_EQ(gtk_window_get_focus(toplevel), GTK_WIDGET(main->view));
  }
}

}  // namespace
