#include "platform/gtk/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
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

  // Bands of rows are filtered and compressed at once on threads of their own, each into a raw deflate
  // stream that ends on a byte boundary without a final block (the last one ends the data), so that laid
  // end to end they make one stream; the checksum of the whole is combined from the bands'.
  const int bands = height >= 256 ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4) : 1;
  const size_t row_bytes = 1 + 4 * static_cast<size_t>(width);
  struct Band {
    int first = 0, end = 0;
    std::vector<unsigned char> packed;
    uLong adler = 0, length = 0;
    bool ok = false;
  };
  std::vector<Band> parts(static_cast<size_t>(bands));
  auto pack_band = [&](Band& band, bool last) {
    std::vector<unsigned char> rows(row_bytes * static_cast<size_t>(band.end - band.first));
    unsigned char* out = rows.data();
    for (int y = band.first; y < band.end; ++y) {
      // The "Sub" filter: each byte less the same byte of the pixel to its left.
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
    band.length = static_cast<uLong>(rows.size());
    band.adler = adler32(adler32(0, nullptr, 0), rows.data(), static_cast<uInt>(rows.size()));
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    band.packed.resize(deflateBound(&stream, band.length) + 16);
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(rows.size());
    stream.next_out = band.packed.data();
    stream.avail_out = static_cast<uInt>(band.packed.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
    band.packed.resize(band.packed.size() - stream.avail_out);
    deflateEnd(&stream);
  };
  // Runs on its own thread: nothing may escape it (a band that fails leaves the picture to cairo).
  auto pack = [&](Band& band, bool last) {
    try {
      pack_band(band, last);
    } catch (...) {
      band.ok = false;
    }
  };
  std::vector<std::thread> helpers;
  for (int i = 0; i < bands; ++i) {
    parts[i].first = static_cast<int>(static_cast<long>(height) * i / bands);
    parts[i].end = static_cast<int>(static_cast<long>(height) * (i + 1) / bands);
  }
  for (int i = 1; i < bands; ++i) {
    try {
      helpers.emplace_back(pack, std::ref(parts[i]), i == bands - 1);
    } catch (const std::system_error&) {
      pack(parts[i], i == bands - 1);  // no thread to be had: packed here
    }
  }
  pack(parts[0], bands == 1);
  for (std::thread& helper : helpers) helper.join();

  std::vector<unsigned char> packed = {0x78, 0x01};  // deflate with a 32 KiB window, fastest level
  uLong adler = adler32(0, nullptr, 0);
  for (const Band& band : parts) {
    if (!band.ok) return cairo_png(surface);
    packed.insert(packed.end(), band.packed.begin(), band.packed.end());
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) packed.push_back(static_cast<unsigned char>(adler >> shift));
  const size_t packed_size = packed.size();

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
