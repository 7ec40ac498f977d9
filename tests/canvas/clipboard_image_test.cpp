/*
 * Feeds small pictures in several formats through the clipboard copy and inspects the RGBA image
 * that reaches the fake host. The pictures are made in memory, by GdkPixbuf where it can encode
 * the form and by hand otherwise, then written into a managed folder, since the copy refuses files
 * elsewhere. Failures are checked by their message and by the host having received no image.
 */
#include "canvas/clipboard_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "canvas_fixture.h"

namespace {

// PNG stores integers with the highest byte first. Each cast keeps the low eight bits of the
// shifted value, so 258 becomes the bytes 0, 0, 1, 2.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length field counts the data alone, while the checksum covers the type and the data but not
// the length. Decoders reject a chunk where either is off.
std::string png_chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
}

// A PNG written by hand, for forms the encoder of GdkPixbuf cannot write.
std::string handmade_png(uint32_t width, uint32_t height, uint8_t bit_depth, const std::string& raw_rows) {
  // Thirteen bytes: two sizes of four, then bit depth, colour type 2 and three zeros for
  // compression, filter and interlace method.
  std::string ihdr = be32(width) + be32(height) + std::string{char(bit_depth), 2, 0, 0, 0};  // RGB
  // compressBound gives the largest size the output can take. compress then stores the real size
  // in the same variable, and the resize below cuts off the unused tail.
  uLongf size = compressBound(raw_rows.size());
  std::string idat(size, '\0');
  compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw_rows.data()), raw_rows.size());
  idat.resize(size);
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

// Encodes width x height RGBA pixels with GdkPixbuf.
std::string encoded(const char* format, int width, int height, const std::vector<uint8_t>& rgba, bool alpha = true) {
  // The input has four bytes per pixel in either case; without alpha the fourth is skipped. For a
  // 2x1 RGB picture the second pixel is read from rgba[4] and written to pixels[3].
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  // Rows may be padded, so a row starts at y * stride and not at y * width * channels.
  int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = alpha ? 4 : 3;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) pixels[y * stride + x * channels + c] = rgba[(y * width + x) * 4 + c];
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
  // The bytes are copied before g_free releases the buffer, which belongs to the caller.
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// Two 1x1 frames: red, then blue.
std::string two_frame_gif() {
  std::string gif = "GIF89a";
  // The explicit lengths are needed because the data holds NUL bytes, at which a plain C string
  // would end.
  gif += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);        // 1x1, global table of 2 colours
  gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);            // red, blue
  for (char index_code : {'\x44', '\x4C'}) {                     // LZW for index 0, then index 1
    gif += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // graphic control, 100 ms
    gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    gif += std::string("\x02\x02", 2) + index_code + std::string("\x01\x00", 2);
  }
  return gif + ";";
}

using ClipboardImage = CanvasTest;

TEST_F(ClipboardImage, PutsEightBitRgbaOnTheClipboard) {
  const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 0, 255, 128};
  const struct {
    std::string name;
    std::string bytes;
    // Left empty for the JPEG, whose lossy encoding rules out an exact comparison; the loop then
    // checks one channel within a tolerance of 8. The GIF row expects red, the first frame. In the
    // 16-bit row a filter byte comes first, then two bytes per channel: 0xFFFF, 0x8000 and 0
    // become 255, 128 and 0.
    std::vector<uint8_t> expected;
  } cases[] = {
      {"pixels.png", encoded("png", 2, 1, pixels), pixels},
      {"Photo.JPEG", encoded("jpeg", 1, 1, {200, 200, 200, 255}, false), {}},
      {"anim.gif", two_frame_gif(), {255, 0, 0, 255}},
      {"deep.png", handmade_png(1, 1, 16, std::string("\0\xFF\xFF\x80\x00\x00\x00", 7)), {255, 128, 0, 255}},
      {"icon.BMP", encoded("bmp", 2, 1, pixels, false), {255, 0, 0, 255, 0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    std::string path = make_file(attachments() / c.name, c.bytes);
    ASSERT_TRUE(copy_image_to_clipboard(host_, path)) << c.name;
    ASSERT_TRUE(host_.clipboard_image) << c.name;
    const host::RgbaImage& image = *host_.clipboard_image;
    // The cast makes the whole product a size_t, so it is not computed in a narrower type.
    EXPECT_EQ(image.pixels.size(), size_t(image.width) * image.height * 4) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(image.pixels, c.expected) << c.name;
    } else {
      EXPECT_EQ(image.pixels[3], 255) << c.name;  // a picture without alpha comes out opaque
      EXPECT_NEAR(image.pixels[0], 200, 8) << c.name;
    }
    // Without the reset, the image of one case would satisfy the check for a picture in the next.
    host_.clipboard_image.reset();
  }
}

TEST_F(ClipboardImage, RefusesWhatItCannotDecode) {
  std::string png = encoded("png", 1, 1, {1, 2, 3, 4});
  std::string jpeg = encoded("jpeg", 64, 64, std::vector<uint8_t>(64 * 64 * 4, 90), false);
  // The header claims 20000 x 20000 pixels: 1.6 GB of RGBA, over the decoder's limit.
  std::string huge = handmade_png(20000, 20000, 8, std::string(16, '\0'));
  // The names matter as much as the bytes. picture.bin holds a valid PNG and is refused for its
  // name, while wrong.png holds a JPEG and fails because the content does not fit the extension.
  // huge.png carries just 16 bytes of row data, so its refusal rests on the size in the header.
  const struct {
    std::string name;
    std::string bytes;
    // Empty where decoding itself fails; then just the common prefix is compared.
    std::string reason;
  } cases[] = {
      {"image.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "the file name names no supported image format"},
      {"image.heic", "....", "the file name names no supported image format"},
      {"picture.bin", png, "the file name names no supported image format"},
      {"huge.png", huge, "the decoded picture would exceed the memory limit of 536870912 bytes"},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 3), ""},
      {"wrong.png", jpeg, ""},
  };
  for (const auto& c : cases) {
    std::string path = make_file(attachments() / c.name, c.bytes);
    auto copied = copy_image_to_clipboard(host_, path);
    ASSERT_FALSE(copied) << c.name;
    std::string prefix = "Failed to open image '" + path + "': ";
    EXPECT_TRUE(copied.error().starts_with(prefix)) << copied.error();
    if (!c.reason.empty()) {
      EXPECT_EQ(copied.error(), prefix + c.reason);
    }
  }
  EXPECT_FALSE(host_.clipboard_image);
}

TEST_F(ClipboardImage, OnlyElvoraFoldersAndTheHostErrorIsWrapped) {
  // A picture that would decode, placed in webview-pdfs. Its refusal shows that copying accepts
  // fewer folders than the widest set of roots.
  std::string pdf_folder_png = make_file(pdfs() / "page.png", encoded("png", 1, 1, {1, 2, 3, 4}));
  EXPECT_EQ(copy_image_to_clipboard(host_, pdf_folder_png).error(),
            "Refusing to copy '" + pdf_folder_png + "': file is outside Elvora-managed storage");
  std::string pasted = make_file(paste_temp() / "shot.png", encoded("png", 1, 1, {1, 2, 3, 4}));
  // The file itself is fine, so the call gets as far as the host, and the host's own message
  // appears behind the prefix.
  host_.failing.insert("clipboard_set_image");
  EXPECT_EQ(copy_image_to_clipboard(host_, pasted).error(), "Failed to copy to clipboard: clipboard_set_image failed");
}

}  // namespace
