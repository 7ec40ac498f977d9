// The downloads panel over a tile: what its rows are called and where it floats.
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/browser_panels.h"

namespace {

// Runs two tables of cases through the panel helpers, comparing row names as strings and panel
// places as rectangles. A row takes the name of the destination file when there is one, otherwise
// the last path segment of the address, with query and fragment cut off and percent escapes
// decoded; when no segment is left, the name is "download". Both helpers are called with plain
// values, so neither test asks for a display.
TEST(DownloadRowNameTest, NamesTheFileNotTheAddress) {
  struct Case {
    const char* uri;
    const char* destination;
    const char* name;
  } cases[] = {
      {"https://example.com/files/report.pdf", "", "report.pdf"},
      {"https://example.com/files/report.pdf?token=abc&x=/y.txt#page=2", "", "report.pdf"},
      {"https://example.com/get#/other.zip", "", "get"},
      {"https://example.com/a/My%20File%20%281%29.zip", "", "My File (1).zip"},
      {"https://example.com/files/", "", "download"},
      {"https://example.com/?name=report.pdf", "", "download"},
      {"", "", "download"},
      // Once the download has its destination, its file's name, whatever the address said.
      {"https://example.com/files/report.pdf?x=1", "/home/u/Downloads/report (1).pdf", "report (1).pdf"},
      {"https://example.com/get", "/home/u/Downloads/get.bin", "get.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " | " + c.destination);
    EXPECT_EQ(gtk_host::download_row_name(c.uri, c.destination), c.name);
  }
}

TEST(PanelPositionTest, FloatsInsideTheTileCornerAndStaysInsideTheWindow) {
  // A 360 by 220 panel in a 1280 by 800 window unless the case says otherwise.
  struct Case {
    const char* name;
    double x, y, tile_width;
    bool top_right;
    int room_width, room_height;
    // Expected corner. The panel keeps 12 pixels from the tile's edges: top right gives 100 + 800
    // - 360 - 12 = 528 and 50 + 12 = 62. Past the right edge, 1428 is held to 1280 - 360 = 920; a
    // room 300 wide would give -60, which becomes 0.
    int left, top;
  } cases[] = {
      {"top right of a tile inside the window", 100, 50, 800, true, 1280, 800, 528, 62},
      {"top left of a tile inside the window", 100, 50, 800, false, 1280, 800, 112, 62},
      {"fractional places are rounded", 100.4, 50.6, 800, false, 1280, 800, 112, 63},
      {"a tile reaching past the right edge", 1000, 50, 800, true, 1280, 800, 920, 62},
      {"a tile reaching past the left and top edges", -500, -300, 400, false, 1280, 800, 0, 0},
      {"a tile below the bottom edge", 100, 700, 800, true, 1280, 800, 528, 580},
      {"a window smaller than the panel", 100, 50, 800, true, 300, 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GdkRectangle place = gtk_host::panel_position(c.x, c.y, c.tile_width, 360, 220, c.top_right, c.room_width, c.room_height);
    EXPECT_EQ(place.x, c.left);
    EXPECT_EQ(place.y, c.top);
    // The size must come back unchanged, even where the room is smaller than the panel.
    EXPECT_EQ(place.width, 360);
    EXPECT_EQ(place.height, 220);
  }
}

}  // namespace
