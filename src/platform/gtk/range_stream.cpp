/*
 * Caps how much of a GIO stream can be read. A filter stream over the base holds a budget of
 * bytes, lowers it with each blocking read and reports end of stream at zero. The budget is zero
 * until range_stream_new sets it, right after construction and before the stream is handed out.
 */
#include "platform/gtk/range_stream.h"

#include <algorithm>

namespace gtk_host {
namespace {

struct ElvoraRangeStream {
  GFilterInputStream parent;
  uint64_t remaining;
};

struct ElvoraRangeStreamClass {
  GFilterInputStreamClass parent;
};

G_DEFINE_TYPE(ElvoraRangeStream, elvora_range_stream, G_TYPE_FILTER_INPUT_STREAM)

gssize elvora_range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<ElvoraRangeStream*>(stream);
  if (self->remaining == 0) return 0;
  // With 100 bytes left and a 4096-byte buffer, count becomes 100; once those are read, the next
  // call returns 0.
  count = static_cast<gsize>(std::min<uint64_t>(count, self->remaining));
  GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
  gssize read = g_input_stream_read(base, buffer, count, cancellable, error);
  // An error (-1) or an early end of the base (0) leaves the budget as it is and passes to the
  // reader unchanged.
  if (read > 0) self->remaining -= static_cast<uint64_t>(read);
  return read;
}

void elvora_range_stream_class_init(ElvoraRangeStreamClass* klass) {
  // Only the blocking read is replaced: the default asynchronous read runs it on a worker thread.
  G_INPUT_STREAM_CLASS(klass)->read_fn = elvora_range_stream_read;
}

void elvora_range_stream_init(ElvoraRangeStream* self) { self->remaining = 0; }

}  // namespace

GInputStream* range_stream_new(GInputStream* base, uint64_t length) {
  auto* stream = static_cast<ElvoraRangeStream*>(g_object_new(elvora_range_stream_get_type(), "base-stream", base, nullptr));
  stream->remaining = length;
  return G_INPUT_STREAM(stream);
}

}  // namespace gtk_host
