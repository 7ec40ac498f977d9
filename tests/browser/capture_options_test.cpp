// Screenshot and preview records, their DevTools parameters and the fallback's clip.
#include <gtest/gtest.h>

#include <cmath>

#include "browser/capture_options.h"

namespace {

// The parameters are compared as exact text, so the alphabetical key order and the written form of
// numbers (600.0, not 600) are both pinned. A clip without a scale is written with 1.0.
TEST(CaptureOptions, ScreenshotParametersAreWrittenInKeyOrder) {
  EXPECT_EQ(*screenshot_params(std::nullopt, false), R"({"captureBeyondViewport":false,"format":"png","fromSurface":true})");
  BrowserCaptureClip clip{0, 0, 800, 600, std::nullopt};
  EXPECT_EQ(*screenshot_params(clip, true),
            R"({"captureBeyondViewport":true,"clip":{"height":600.0,"scale":1.0,"width":800.0,"x":0.0,"y":0.0},)"
            R"("format":"png","fromSurface":true})");
  // Only width, height and scale must be positive; a negative x or y is a valid position.
  EXPECT_TRUE(screenshot_params(BrowserCaptureClip{-5, -1, 1, 1, 2}, false));
  const BrowserCaptureClip bad[] = {{0, 0, 0, 1, {}}, {0, 0, 1, 1, -1}, {0, 0, 1, -2, {}}};
  for (const auto& c : bad)
    EXPECT_EQ(screenshot_params(c, false).error(), "Capture clip width, height, and scale must be greater than 0");
  // NaN compares false with everything, so a plain "not greater than 0" test can't be relied on to
  // name it; it has its own message.
  EXPECT_EQ(screenshot_params(BrowserCaptureClip{NAN, 0, 1, 1, {}}, false).error(), "Capture clip must contain finite numbers");
}

TEST(CaptureOptions, ClipsAndOptionsReadObjectsAndArrays) {
  // An array is read by position as x, y, width, height, scale, and a null in the fifth place
  // leaves the scale unset.
  auto from_array = capture_clip_from_json(Json::array({1, 2, 3, 4, nullptr}));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->width, 3);
  EXPECT_EQ(from_array->scale, std::nullopt);
  EXPECT_EQ(capture_clip_from_json(Json{{"x", 0}, {"y", 0}, {"width", 1}}).error(), "missing field `height`");
  EXPECT_EQ(capture_clip_from_json(Json::array({1, 2, 3})).error(),
            "invalid length 3, expected struct BrowserCaptureClip with 5 elements");
  EXPECT_EQ(capture_clip_from_json(Json::array({1, 2, 3, 4, 5, 6})).error(), "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(capture_clip_from_json("x").error(), "invalid type: string, expected struct BrowserCaptureClip");

  // Unlike a clip, preview options have no required field, so an empty object and a two-element
  // array both pass.
  for (const Json& ok : {Json::object(), Json{{"canvasZoom", 2}}, Json::array({100, nullptr})})
    EXPECT_TRUE(preview_options_from_json(ok)) << ok;
  EXPECT_EQ(preview_options_from_json(Json::array({1, 2, 3, 4, 5})).error(), "invalid length 5, expected fewer elements in array");
  EXPECT_FALSE(preview_options_from_json(Json{{"visibleWidth", "wide"}}));
}

TEST(CaptureOptions, TheFallbackClipFollowsTheMetricsAndTheOptions) {
  auto metrics = [](const char* viewport) { return std::optional<std::string>(std::string(R"({"cssVisualViewport":)") + viewport + "}"); };
  BrowserCapturePreviewOptions visible{400, 300, 1, std::nullopt};
  EXPECT_EQ(preview_fallback_clip(metrics(R"({"zoom":1,"pageX":0,"pageY":300,"clientWidth":800,"clientHeight":600})"), visible)->dump(),
            R"({"height":600.0,"scale":1.0,"width":800.0,"x":0.0,"y":300.0})");
  // Without a zoom in the metrics the clip comes out halved, which fits a viewport twice the
  // visible size (800/400 and 600/300): pageY 300 becomes 150. The absent pageX counts as 0.
  EXPECT_EQ(preview_fallback_clip(metrics(R"({"pageY":300,"clientWidth":800,"clientHeight":600})"), visible)->dump(),
            R"({"height":300.0,"scale":1.0,"width":400.0,"x":0.0,"y":150.0})");
  EXPECT_EQ(preview_fallback_clip(std::nullopt, std::nullopt), std::nullopt);
  // A visible width of 0 gives no clip, just as absent options do.
  EXPECT_EQ(preview_fallback_clip(std::nullopt, BrowserCapturePreviewOptions{0, 300, {}, {}}), std::nullopt);
  // The scale is 1 divided by the pixel ratio, held between 0.25 and 1: 8 gives 0.25 instead of
  // 0.125, and 0.5 gives 1 instead of 2. A negative ratio counts as 1.
  const std::pair<double, double> ratios[] = {{2, 0.5}, {3, 1.0 / 3}, {8, 0.25}, {0.5, 1}, {-1, 1}};
  for (auto [dpr, scale] : ratios) {
    BrowserCapturePreviewOptions o{400, 300, {}, dpr};
    EXPECT_DOUBLE_EQ((*preview_fallback_clip(std::nullopt, o))["scale"].get<double>(), scale) << dpr;
  }
  EXPECT_EQ(preview_screenshot_params(std::nullopt), R"({"captureBeyondViewport":false,"format":"png","fromSurface":true})");
}

TEST(CaptureOptions, ScreenshotRepliesBecomeDataUrls) {
  EXPECT_EQ(*screenshot_data_url(R"({"data":"iVBO"})"), "data:image/png;base64,iVBO");
  // An empty string still counts as image data; only a missing or non-string value is refused.
  EXPECT_EQ(*screenshot_data_url(R"({"data":""})"), "data:image/png;base64,");
  for (const char* reply : {"{}", R"({"data":3})", "[1]"})
    EXPECT_EQ(screenshot_data_url(reply).error(), "Capture response did not include image data") << reply;
  // Text that isn't JSON gets its own prefix, apart from valid JSON of the wrong shape.
  EXPECT_TRUE(screenshot_data_url("").error().starts_with("Invalid capture response: "));
}

}  // namespace
