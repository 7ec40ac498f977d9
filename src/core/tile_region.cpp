#include "core/tile_region.h"

#include <algorithm>
#include <cmath>

std::vector<RegionRect> rounded_bottom_region(int width, int height, int radius) {
  if (width <= 0 || height <= 0) return {};
  int r = std::clamp(radius, 0, std::min(width / 2, height));
  std::vector<RegionRect> rows;
  if (height - r > 0) rows.push_back({0, 0, width, height - r});
  // Each row of the rounded band is inset by the circle's gap at the row's centre line.
  for (int row = height - r; row < height; ++row) {
    double dy = (row + 0.5) - (height - r);
    int inset = static_cast<int>(std::ceil(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy))));
    if (width - 2 * inset > 0) rows.push_back({inset, row, width - 2 * inset, 1});
  }
  return rows;
}
