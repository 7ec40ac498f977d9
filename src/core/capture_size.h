#pragma once
// The picture size of an emulated screenshot clip, bounded before anything is allocated.
#include <cstdint>

#include "core/result.h"

inline constexpr int64_t capture_max_side = 16384;
inline constexpr int64_t capture_max_pixels = int64_t{1} << 26;  // 256 MB as 32-bit pixels

struct CaptureSize {
  int width = 0;
  int height = 0;
  bool operator==(const CaptureSize&) const = default;
};

// `width` x `height` CSS pixels at `scale`, each side at least one pixel. Refused: numbers that are not
// finite, sizes or scales not above 0, and pictures above `capture_max_side` on a side or above
// `capture_max_pixels` in all.
[[nodiscard]] Result<CaptureSize> capture_clip_size(double width, double height, double scale);
