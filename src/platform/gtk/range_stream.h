#pragma once
// An input stream that ends after `length` bytes of its base stream, so a 206 answer carries exactly the
// requested range while the engine still reads the file in pieces, off the main thread.
#include <gio/gio.h>

#include <cstdint>

namespace gtk_host {

// Takes a reference to `base`, already positioned at the range's first byte.
[[nodiscard]] GInputStream* range_stream_new(GInputStream* base, uint64_t length);

}  // namespace gtk_host
