/*
 * Turns a clip in CSS pixels and a scale into whole picture pixels, staying in doubles until the
 * limits have been checked.
 */
#include "core/capture_size.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

Result<CaptureSize> capture_clip_size(double width, double height, double scale) {
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale))
    return fail("Capture clip must contain finite numbers");
  if (width <= 0 || height <= 0 || scale <= 0) return fail("Capture clip width, height, and scale must be greater than 0");
  // A product that rounds to 0, such as 0.3 x 1, is raised to 1.
  const double out_width = std::max(1.0, std::round(width * scale));
  const double out_height = std::max(1.0, std::round(height * scale));
  // This must precede the casts: a huge or infinite product is refused here instead of overflowing
  // int.
  if (out_width > capture_max_side || out_height > capture_max_side || out_width * out_height > capture_max_pixels)
    return fail(fmt::format("Capture clip is too large: at most {} pixels on a side and {} in all", capture_max_side,
                            capture_max_pixels));
  return CaptureSize{static_cast<int>(out_width), static_cast<int>(out_height)};
}
