/*
 * The icon is computed pixel by pixel on the first app_icon call and kept in a static, so later
 * calls return the same image.
 */
#include "main/app_icon.h"

#include <algorithm>
#include <cmath>

namespace {

// A rounded square in the accent colour (#6d66d3) with a light spark at its centre, drawn once with
// anti-aliased edges.
host::RgbaImage draw_icon() {
  constexpr uint32_t size = 32;
  host::RgbaImage image{size, size, std::vector<uint8_t>(size * size * 4)};
  // Turns a signed distance from an edge into opacity: -0.5 or less gives 1, 0 gives 0.5, and 0.5
  // or more gives 0.
  auto coverage = [](double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); };
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      double px = x + 0.5 - size / 2.0, py = y + 0.5 - size / 2.0;
      // A 9-pixel half-width plus the 6-pixel corner radius reaches 15 of the 16 pixels from the
      // centre, leaving a one-pixel margin.
      double qx = std::max(std::abs(px) - 9.0, 0.0), qy = std::max(std::abs(py) - 9.0, 0.0);
      double square = coverage(std::hypot(qx, qy) - 6.0);
      double spark = coverage(std::hypot(px, py) - 5.0);
      uint8_t* p = &image.pixels[(y * size + x) * 4];
      double r = 0x6d + (0xf4 - 0x6d) * spark, g = 0x66 + (0xf4 - 0x66) * spark, b = 0xd3 + (0xf5 - 0xd3) * spark;
      p[0] = static_cast<uint8_t>(r);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(b);
      p[3] = static_cast<uint8_t>(255 * square);
    }
  }
  return image;
}

}  // namespace

const host::RgbaImage& app_icon() {
  static const host::RgbaImage icon = draw_icon();
  return icon;
}
