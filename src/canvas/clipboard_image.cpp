/*
 * Loads a managed image file into memory as tightly packed RGBA and passes it to the host's
 * clipboard. The path is resolved first, the extension picks the decoder, and the file is fed to
 * it in chunks. While the decoder reads the header, a signal handler checks the size and reports
 * back through a SizeCheck on the stack of decode_with. The pixels are copied out before the
 * loader that owns them is released.
 */
#include "canvas/clipboard_image.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "canvas/access_policy.h"
#include "core/text.h"
#include "storage/file_io.h"

namespace {

// Decoding stops before it allocates more than this for the picture.
constexpr uint64_t image_memory_limit = 512ull * 1024 * 1024;

// Drops the loader's reference on every return path. unique_ptr does not call its deleter for
// null, so no check is needed here.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

std::optional<const char*> loader_type_for(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // extension() keeps the dot, so ".JPG" becomes "JPG" and then "jpg"; a name without an extension
  // leaves empty text, which matches no format.
  if (!extension.empty()) extension.erase(0, 1);
  extension = ascii_lower(extension);
  if (extension == "png" || extension == "apng") return "png";
  if (extension == "jpg" || extension == "jpeg" || extension == "jfif") return "jpeg";
  if (extension == "gif") return "gif";
  if (extension == "webp") return "webp";
  if (extension == "bmp") return "bmp";
  if (extension == "ico") return "ico";
  if (extension == "tif" || extension == "tiff") return "tiff";
  return std::nullopt;
}

struct SizeCheck {
  bool over_limit = false;
};

// Called once the header names the picture's size, before its pixels are allocated: a size of 0 by 0
// makes the loader stop without allocating.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  // The product is taken in 64 bits because it can exceed a gint. At 4 bytes per pixel the limit
  // allows 134217728 pixels: 16384 by 8192 just passes, and one more row is over.
  if (uint64_t(width) * uint64_t(height) * 4 > image_memory_limit) {
    check->over_limit = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

Result<host::RgbaImage> to_rgba(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return fail("unsupported pixel layout");
  host::RgbaImage image;
  image.width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.resize(size_t(image.width) * image.height * 4);
  uint8_t* out = image.pixels.data();
  for (uint32_t y = 0; y < image.height; ++y) {
    // Rows may be padded, so they are found by the stride, not by width times channels: a row of 3
    // RGB pixels uses 9 bytes but may take 12. The output has no padding.
    const guint8* row = pixels + size_t(y) * size_t(stride);
    for (uint32_t x = 0; x < image.width; ++x, out += 4) {
      const guint8* p = row + size_t(x) * size_t(channels);
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      // Without an alpha channel the pixel is fully opaque.
      out[3] = channels == 4 ? p[3] : 255;
    }
  }
  return image;
}

Result<host::RgbaImage> decode_with(const std::filesystem::path& path, const char* type) {
  GError* raw_error = nullptr;
  Loader loader(gdk_pixbuf_loader_new_with_type(type, &raw_error));
  if (!loader) return fail(ErrorHandle(raw_error)->message);
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  std::optional<std::string> failure;
  guchar buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data came, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno_text(errno);
      break;
    }
    if (n == 0) break;
    if (!gdk_pixbuf_loader_write(loader.get(), buffer, static_cast<gsize>(n), &raw_error)) {
      failure = ErrorHandle(raw_error)->message;
      // The handle has freed this error once its message was copied. The pointer must be null
      // again because the close call below receives it, and GLib expects an empty error slot.
      raw_error = nullptr;
      break;
    }
    if (check.over_limit) break;
  }
  ::close(fd);
  // The loader must be closed in every case; its verdict on a truncated file comes here.
  bool closed = gdk_pixbuf_loader_close(loader.get(), &raw_error);
  ErrorHandle close_error(raw_error);
  // Tested after the close, since some decoders learn the size only then, and before the other
  // errors, since stopping the decoder can itself cause a failure that would hide the real reason.
  // A read or write failure likewise goes ahead of the verdict of the close.
  if (check.over_limit)
    return fail(fmt::format("the decoded picture would exceed the memory limit of {} bytes", image_memory_limit));
  if (failure) return fail(*failure);
  if (!closed) return fail(close_error ? close_error->message : "the image could not be decoded");
  // The loader owns this pixbuf, so it is not released here; to_rgba copies the pixels while the
  // loader is still alive.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return fail("the image could not be decoded");
  return to_rgba(pixbuf);
}

// The decoding step alone: "Failed to open image '{path}': {reason}" on any failure.
Result<host::RgbaImage> decode_image_file(const std::filesystem::path& path) {
  auto type = loader_type_for(path);
  auto image = type ? decode_with(path, *type) : Result<host::RgbaImage>(fail("the file name names no supported image format"));
  if (!image) return fail(fmt::format("Failed to open image '{}': {}", path.string(), image.error()));
  return image;
}

}  // namespace

Status copy_image_to_clipboard(Host& host, std::string_view path) {
  std::filesystem::path resolved = TRY(resolve_app_data_path(path, "copy", ManagedRoots::elvora_only));
  host::RgbaImage image = TRY(decode_image_file(resolved));
  if (auto copied = host.clipboard_set_image(image); !copied) return fail("Failed to copy to clipboard: " + copied.error());
  return {};
}
