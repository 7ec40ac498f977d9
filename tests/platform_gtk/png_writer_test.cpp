// The PNG of an engine picture decodes to the pixels cairo's own writer keeps.
#include "platform/gtk/png_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Reader {
  const std::string* bytes;
  size_t at = 0;
};

cairo_surface_t* decode(const std::string& png) {
  Reader reader{&png};
  return cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
}

std::string cairo_png(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

std::vector<uint32_t> pixels_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                       y * cairo_image_surface_get_stride(surface));
    pixels.insert(pixels.end(), row, row + width);
  }
  return pixels;
}

TEST(PngWriterTest, DecodesToThePixelsOfCairosOwnFile) {
  // A short picture is packed in one piece, a tall one in bands packed side by side.
  for (auto [format, height] : {std::pair{CAIRO_FORMAT_ARGB32, 31}, std::pair{CAIRO_FORMAT_RGB24, 31},
                                std::pair{CAIRO_FORMAT_ARGB32, 701}}) {
    SCOPED_TRACE(testing::Message() << (format == CAIRO_FORMAT_ARGB32 ? "ARGB32 " : "RGB24 ") << height);
    // Opaque, clear and half-clear pixels of every shade, in an odd width (a row stride with padding).
    const int width = 67;
    cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.2, 0.6, 0.9, 1);
    cairo_paint(cr);
    for (int x = 0; x < width; ++x) {
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(cr, x / 66.0, 1 - x / 66.0, (x % 7) / 6.0, (x % 5) / 4.0);
      cairo_rectangle(cr, x, 5 + x % 11 + (x * 37) % (height - 20), 1, 12);
      cairo_fill(cr);
    }
    cairo_destroy(cr);

    const std::string png = gtk_host::png_of_surface(surface);
    ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    cairo_surface_t* ours = decode(png);
    cairo_surface_t* theirs = decode(cairo_png(surface));
    ASSERT_EQ(cairo_surface_status(ours), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(ours), width);
    ASSERT_EQ(cairo_image_surface_get_height(ours), height);
    std::vector<uint32_t> expected = pixels_of(theirs);
    std::vector<uint32_t> got = pixels_of(ours);
    // An opaque picture comes back with every alpha full; cairo's reader may leave RGB24's unused byte.
    if (format == CAIRO_FORMAT_RGB24)
      for (auto* list : {&expected, &got})
        for (uint32_t& pixel : *list) pixel |= 0xff000000u;
    EXPECT_EQ(got, expected);
    cairo_surface_destroy(ours);
    cairo_surface_destroy(theirs);
    cairo_surface_destroy(surface);
  }
}

}  // namespace
