#pragma once
// The shape of a tile: its rectangle with square top corners and the bottom corners rounded.
#include <vector>

struct RegionRect {
  int x, y, width, height;
  bool operator==(const RegionRect&) const = default;
};

// Rows of the shape for a w x h tile and radius r, top to bottom; nothing for an empty tile. A radius of 0
// or less gives the whole rectangle; one larger than the tile is limited to it.
[[nodiscard]] std::vector<RegionRect> rounded_bottom_region(int width, int height, int radius);
