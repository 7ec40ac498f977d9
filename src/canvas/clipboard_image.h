#pragma once
// Putting the picture of a managed image file on the clipboard.
#include <string_view>

#include "core/result.h"
#include "platform/host.h"

// Decodes the file by the format its extension names (png/apng, jpg/jpeg/jfif, gif and webp by their first
// frame, bmp, ico, tif/tiff; the content is not sniffed), converts it to 8-bit RGBA and hands it to the
// host's clipboard. Only "attachments" and "paste-temp" are accepted, not "webview-pdfs".
[[nodiscard]] Status copy_image_to_clipboard(Host& host, std::string_view path);
