#pragma once
// The records and DevTools parameters of tile screenshots and previews.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

struct BrowserCaptureClip {
  double x = 0, y = 0, width = 0, height = 0;
  std::optional<double> scale;
};
// An object {x, y, width, height, scale?} or an array of four or five numbers (the fifth may be null).
[[nodiscard]] Result<BrowserCaptureClip> capture_clip_from_json(const Json& value);

struct BrowserCapturePreviewOptions {
  std::optional<double> visible_width, visible_height, canvas_zoom, device_pixel_ratio;
};
[[nodiscard]] Result<BrowserCapturePreviewOptions> preview_options_from_json(const Json& value);

// "Capture clip must contain finite numbers" or "... greater than 0", else the parameters text of
// "Page.captureScreenshot" with its members in key order.
[[nodiscard]] Result<std::string> screenshot_params(const std::optional<BrowserCaptureClip>& clip,
                                                    bool capture_beyond_viewport);

// The DevTools fallback's clip from the page's layout metrics (a JSON text, or none) and the options.
[[nodiscard]] std::optional<SortedJson> preview_fallback_clip(const std::optional<std::string>& metrics,
                                                              const std::optional<BrowserCapturePreviewOptions>& options);
// The fallback's parameters text, with the clip when there is one.
[[nodiscard]] std::string preview_screenshot_params(const std::optional<SortedJson>& clip);

// "data:image/png;base64," and the "data" string of a screenshot reply, or "Invalid capture response: {}" /
// "Capture response did not include image data".
[[nodiscard]] Result<std::string> screenshot_data_url(const std::string& reply);
