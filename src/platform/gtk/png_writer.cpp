#include "platform/gtk/png_writer.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace gtk_host {
namespace {

void append_be32(std::string& out, uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

void append_chunk(std::string& out, const char* type, const unsigned char* data, size_t size) {
  append_be32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), size);
  append_be32(out, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(size + 4))));
}

// Cairo keeps colours multiplied by alpha; PNG keeps them straight (cairo's own rounding).
void unpremultiply(uint32_t pixel, bool opaque, unsigned char out[4]) {
  const unsigned alpha = opaque ? 255 : pixel >> 24;
  unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
  if (alpha == 0) {
    r = g = b = 0;
  } else if (alpha != 255) {
    r = (r * 255 + alpha / 2) / alpha;
    g = (g * 255 + alpha / 2) / alpha;
    b = (b * 255 + alpha / 2) / alpha;
  }
  out[0] = static_cast<unsigned char>(r);
  out[1] = static_cast<unsigned char>(g);
  out[2] = static_cast<unsigned char>(b);
  out[3] = static_cast<unsigned char>(alpha);
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string cairo_png(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
  return bytes;
}

}  // namespace

std::string png_of_surface(cairo_surface_t* surface) {
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24))
    return cairo_png(surface);
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  if (!pixels || width <= 0 || height <= 0) return cairo_png(surface);
  const bool opaque = format == CAIRO_FORMAT_RGB24;

  // Every row with the "Sub" filter: each byte less the same byte of the pixel to its left.
  const size_t row_bytes = 1 + 4 * static_cast<size_t>(width);
  std::vector<unsigned char> rows(row_bytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    unsigned char* out = rows.data() + row_bytes * static_cast<size_t>(y);
    *out++ = 1;
    const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(stride) * static_cast<size_t>(y));
    unsigned char left[4] = {0, 0, 0, 0};
    for (int x = 0; x < width; ++x) {
      unsigned char rgba[4];
      unpremultiply(row[x], opaque, rgba);
      for (int i = 0; i < 4; ++i) {
        *out++ = static_cast<unsigned char>(rgba[i] - left[i]);
        left[i] = rgba[i];
      }
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<unsigned char> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), Z_BEST_SPEED) != Z_OK)
    return cairo_png(surface);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  append_be32(header, static_cast<uint32_t>(width));
  append_be32(header, static_cast<uint32_t>(height));
  header.append("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  append_chunk(png, "IHDR", reinterpret_cast<const unsigned char*>(header.data()), header.size());
  append_chunk(png, "IDAT", packed.data(), packed_size);
  append_chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace gtk_host
