/*
 * Runs a table of clip sizes and scales through capture_clip_size and compares each result, a
 * pixel size or an error text, with the expected one.
 */
#include "core/capture_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(CaptureSize, ClipsAreBoundedBeforeAnyPictureIsMade) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::string too_large = "Capture clip is too large: at most 16384 pixels on a side and 67108864 in all";
  // 100.4 at scale 2 is 200.8 and comes out as 201, while 0.2 still gives one pixel, not zero.
  // 16384 x 4096 is exactly 67108864 and passes; 8193 x 8193 is 67125249, so it fails on area
  // although each side fits.
  const struct {
    double width, height, scale;
    Result<CaptureSize> expected;
  } cases[] = {
      {800, 600, 1, CaptureSize{800, 600}},
      {0.2, 0.2, 1, CaptureSize{1, 1}},
      {100.4, 50, 2, CaptureSize{201, 100}},
      {16384, 4096, 1, CaptureSize{16384, 4096}},
      {16385, 1, 1, fail(too_large)},
      {8193, 8193, 1, fail(too_large)},
      {1e9, 1e9, 1, fail(too_large)},
      {10, 10, 1e300, fail(too_large)},
      {inf, 1, 1, fail("Capture clip must contain finite numbers")},
      {1, std::nan(""), 1, fail("Capture clip must contain finite numbers")},
      {1, 1, 0, fail("Capture clip width, height, and scale must be greater than 0")},
      {-5, 1, 1, fail("Capture clip width, height, and scale must be greater than 0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " @ " << c.scale);
    EXPECT_EQ(capture_clip_size(c.width, c.height, c.scale), c.expected);
  }
}
