#pragma once
// Putting the picture of a managed image file on the clipboard.
#include <string_view>

#include "core/result.h"
#include "platform/host.h"

// Decoding stops before it allocates more than this for the picture.
inline constexpr uint64_t image_memory_limit = 512ull * 1024 * 1024;

// Decodes the file by the format its extension names (png/apng, jpg/jpeg/jfif, gif and webp by their first
// frame, bmp, ico, tif/tiff; the content is not sniffed), converts it to 8-bit RGBA and hands it to the
// host's clipboard. Only "attachments" and "paste-temp" are accepted, not "webview-pdfs".
[[nodiscard]] Status copy_image_to_clipboard(Host& host, std::string_view path);

// The decoding step alone: "Failed to open image '{path}': {reason}" on any failure.
[[nodiscard]] Result<host::RgbaImage> decode_image_file(const std::filesystem::path& path);
