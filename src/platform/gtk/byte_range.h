#pragma once
// The Range request header of the asset scheme: one byte range, or the whole file.
#include <cstdint>
#include <optional>
#include <string_view>

namespace gtk_host {

struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
  [[nodiscard]] uint64_t length() const { return last - first + 1; }
};

enum class RangeKind { whole, partial, unsatisfiable };

struct RangeRequest {
  RangeKind kind = RangeKind::whole;
  ByteRange range;  // for `partial`
};

// Reads "bytes=a-b", "bytes=a-" and "bytes=-n" against a file of `size` bytes. A header that is absent,
// malformed or names several ranges asks for the whole file; a range that starts past the end is
// unsatisfiable.
[[nodiscard]] RangeRequest parse_range_header(std::optional<std::string_view> header, uint64_t size);

}  // namespace gtk_host
