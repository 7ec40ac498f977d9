/*
 * Turns the JSON arguments of tile screenshots into records, and those records into the parameter
 * texts of the capture call. A capture runs from capture_clip_from_json to screenshot_params,
 * which refuses a clip it cannot use. A preview runs from preview_options_from_json through
 * preview_fallback_clip to preview_screenshot_params, where unusable numbers are dropped and the
 * clip may be left out. Replies are read by screenshot_data_url. The functions share no state, and
 * the parsers check only shape and type, so ranges are checked in the later step.
 */
#include "browser/capture_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr const char* capture_clip_type_name = "struct BrowserCaptureClip";
constexpr const char* preview_options_type_name = "struct BrowserCapturePreviewOptions";

std::string type_error(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_type_name(found), expected);
}

// Null becomes an empty optional rather than an error, so a caller that needs a number must test
// for empty itself.
Result<std::optional<double>> optional_number(const Json& value) {
  if (value.is_null()) return std::optional<double>();
  if (!value.is_number()) return fail(type_error(value, "f64"));
  return std::optional<double>(value.get<double>());
}

// A missing member and a null one give the same empty result.
Result<std::optional<double>> member_number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::optional<double>();
  return optional_number(*it);
}

// Zero, negative, NaN and infinite values all count as absent, so whatever passes can be used as a
// divisor.
bool usable(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

std::optional<double> metric(const SortedJson& viewport, const char* key) {
  auto it = viewport.find(key);
  if (it == viewport.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The product of two finite numbers can still overflow to infinity, which JSON cannot express, so
// such a member becomes null.
SortedJson number_or_null(double v) { return std::isfinite(v) ? SortedJson(v) : SortedJson(nullptr); }

}  // namespace

// The pointer array ties positions and names to the record's members, so its order must match
// `names` below. Checking stops at the first bad value.
Result<BrowserCaptureClip> capture_clip_from_json(const Json& value) {
  BrowserCaptureClip clip;
  std::array<double*, 4> fields{&clip.x, &clip.y, &clip.width, &clip.height};
  if (value.is_array()) {
    if (value.size() < 4) return fail(fmt::format("invalid length {}, expected {} with 5 elements", value.size(), capture_clip_type_name));
    if (value.size() > 5) return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (size_t i = 0; i < 4; ++i) {
      auto n = TRY(optional_number(value[i]));
      // Null gets through optional_number, but these four are required, so it is turned down here.
      if (!n) return fail(type_error(value[i], "f64"));
      *fields[i] = *n;
    }
    if (value.size() == 5) clip.scale = TRY(optional_number(value[4]));
    return clip;
  }
  if (!value.is_object()) return fail(type_error(value, capture_clip_type_name));
  const char* names[] = {"x", "y", "width", "height"};
  for (size_t i = 0; i < 4; ++i) {
    auto it = value.find(names[i]);
    if (it == value.end()) return fail(fmt::format("missing field `{}`", names[i]));
    if (!it->is_number()) return fail(type_error(*it, "f64"));
    *fields[i] = it->get<double>();
  }
  // A missing or null scale stays empty; screenshot_params later reads that as 1.0.
  clip.scale = TRY(member_number(value, "scale"));
  return clip;
}

// Every value is optional and an empty array is accepted: [800, null, 1.5] sets visible_width to
// 800 and canvas_zoom to 1.5 and leaves the other two empty.
Result<BrowserCapturePreviewOptions> preview_options_from_json(const Json& value) {
  BrowserCapturePreviewOptions options;
  // Must keep the same order as `names` below, since both are walked with one index.
  std::array<std::optional<double>*, 4> fields{&options.visible_width, &options.visible_height, &options.canvas_zoom,
                                               &options.device_pixel_ratio};
  if (value.is_array()) {
    if (value.size() > 4) return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (size_t i = 0; i < value.size(); ++i) *fields[i] = TRY(optional_number(value[i]));
    return options;
  }
  if (!value.is_object()) return fail(type_error(value, preview_options_type_name));
  const char* names[] = {"visibleWidth", "visibleHeight", "canvasZoom", "devicePixelRatio"};
  for (size_t i = 0; i < 4; ++i) *fields[i] = TRY(member_number(value, names[i]));
  return options;
}

// Without a clip the "clip" member is left out altogether. The origin may be negative; only the
// size and the scale must be above zero.
Result<std::string> screenshot_params(const std::optional<BrowserCaptureClip>& clip, bool capture_beyond_viewport) {
  SortedJson params{{"format", "png"}, {"fromSurface", true}, {"captureBeyondViewport", capture_beyond_viewport}};
  if (clip) {
    double scale = clip->scale.value_or(1.0);
    for (double v : {clip->x, clip->y, clip->width, clip->height, scale})
      if (!std::isfinite(v)) return fail("Capture clip must contain finite numbers");
    // Comes after the finite test because NaN compares false with everything and would slip
    // through here.
    if (scale <= 0 || clip->width <= 0 || clip->height <= 0)
      return fail("Capture clip width, height, and scale must be greater than 0");
    params["clip"] = SortedJson{{"x", clip->x}, {"y", clip->y}, {"width", clip->width}, {"height", clip->height},
                                {"scale", scale}};
  }
  return params.dump();
}

// With clientWidth 800, clientHeight 600, pageY 100, no zoom, a visible width of 1200 and a pixel
// ratio of 2, r is 1200 / 800 = 1.5. The clip is then 1200 by 900 at y 150 with scale 0.5.
std::optional<SortedJson> preview_fallback_clip(const std::optional<std::string>& metrics,
                                                const std::optional<BrowserCapturePreviewOptions>& options) {
  BrowserCapturePreviewOptions o = options.value_or(BrowserCapturePreviewOptions{});
  std::optional<double> vw = usable(o.visible_width) ? o.visible_width : std::nullopt;
  std::optional<double> vh = usable(o.visible_height) ? o.visible_height : std::nullopt;
  double dpr = usable(o.device_pixel_ratio) ? *o.device_pixel_ratio : 1.0;

  std::optional<double> cw, ch, z;
  double page_x = 0.0, page_y = 0.0;  // a missing or unusable offset counts as none
  if (metrics) {
    // With exceptions turned off, malformed text gives a discarded value that is no object, so the
    // options alone decide the clip.
    SortedJson parsed = SortedJson::parse(*metrics, nullptr, false);
    if (parsed.is_object()) {
      auto viewport = parsed.find("cssVisualViewport");
      if (viewport != parsed.end() && viewport->is_object()) {
        auto take_usable = [](std::optional<double> v) { return usable(v) ? v : std::nullopt; };
        cw = take_usable(metric(*viewport, "clientWidth"));
        ch = take_usable(metric(*viewport, "clientHeight"));
        z = take_usable(metric(*viewport, "zoom"));
        if (auto px = metric(*viewport, "pageX"); px && std::isfinite(*px)) page_x = *px;
        if (auto py = metric(*viewport, "pageY"); py && std::isfinite(*py)) page_y = *py;
      }
    }
  }
  // The page's own zoom wins; the ratio of widths stands in only when zoom is unusable. Heights
  // play no part in it.
  double r = 1.0;
  if (z) {
    r = *z;
  } else if (vw && cw) {
    // Both operands are finite and positive, yet the quotient can still overflow or underflow to
    // zero, in which case r stays 1.
    double q = *vw / *cw;
    if (std::isfinite(q) && q > 0) r = q;
  }
  // Page metrics come first, and the visible size from the options is used unscaled only where a
  // metric is missing.
  std::optional<double> width = cw ? std::optional<double>(*cw * r) : vw;
  std::optional<double> height = ch ? std::optional<double>(*ch * r) : vh;
  if (!width || !height) return std::nullopt;
  double x = std::max(page_x * r, 0.0);
  double y = std::max(page_y * r, 0.0);
  // A ratio of 2 gives 0.5, a ratio of 8 gives 0.125 and is raised to 0.25, and a ratio of 0.5
  // gives 2 and is lowered to 1.
  double scale = std::clamp(1.0 / dpr, 0.25, 1.0);
  return SortedJson{{"x", number_or_null(x)}, {"y", number_or_null(y)}, {"width", number_or_null(*width)},
                    {"height", number_or_null(*height)}, {"scale", number_or_null(scale)}};
}

std::string preview_screenshot_params(const std::optional<SortedJson>& clip) {
  SortedJson params{{"format", "png"}, {"fromSurface", true}, {"captureBeyondViewport", false}};
  if (clip) params["clip"] = *clip;
  return params.dump();
}

Result<std::string> screenshot_data_url(const std::string& reply) {
  SortedJson parsed;
  try {
    parsed = SortedJson::parse(reply);
  } catch (const SortedJson::parse_error& error) {
    return fail(fmt::format("Invalid capture response: {}", error.what()));
  }
  // The image text is passed on as it came, without being decoded, so an empty string is accepted
  // too.
  auto data = parsed.is_object() ? parsed.find("data") : parsed.end();
  if (!parsed.is_object() || data == parsed.end() || !data->is_string())
    return fail("Capture response did not include image data");
  return "data:image/png;base64," + data->get<std::string>();
}
