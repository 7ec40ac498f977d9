// Page snapshots: the DevTools method Page.captureScreenshot (the visible part or the whole document, with
// an optional clip in page coordinates) and the plain PNG of what a view shows.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>

#include "core/base64.h"
#include "core/capture_size.h"
#include "platform/gtk/browser_devtools.h"
#include "platform/gtk/browser_tiles.h"
#include "platform/gtk/gtk_host.h"

namespace gtk_host {
namespace {

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string png_bytes(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, append_png, &bytes);
  return bytes;
}

struct ScreenshotRequest {
  WebKitWebView* view;
  std::optional<std::array<double, 5>> clip;  // x, y, width, height, scale in CSS pixels of the page
  double scroll_x = 0, scroll_y = 0;
  bool full = false;
  std::function<void(std::string)> done;
};

void finish_screenshot(ScreenshotRequest& request, cairo_surface_t* surface) {
  cairo_surface_t* out = surface;
  bool owned = false;
  if (request.clip) {
    auto [x, y, width, height, scale] = *request.clip;
    const double zoom = webkit_web_view_get_zoom_level(request.view);
    const double left = (request.full ? x : x - request.scroll_x) * zoom;
    const double top = (request.full ? y : y - request.scroll_y) * zoom;
    auto size = capture_clip_size(width, height, scale);
    if (!size) return request.done(error_reply("Page.captureScreenshot: " + size.error()));
    out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size->width, size->height);
    owned = true;
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, scale / zoom, scale / zoom);
    cairo_set_source_surface(cr, surface, -left, -top);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  std::string png = png_bytes(out);
  if (owned) cairo_surface_destroy(out);
  request.done(json_dump(Json{{"data", base64_encode(png)}}));
}

void take_screenshot(std::unique_ptr<ScreenshotRequest> request) {
  WebKitWebView* view = request->view;
  auto region = request->full ? WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT : WEBKIT_SNAPSHOT_REGION_VISIBLE;
  webkit_web_view_get_snapshot(
      view, region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScreenshotRequest> request(static_cast<ScreenshotRequest*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) return request->done(error_reply("Page.captureScreenshot: " + take_error_message(error)));
        finish_screenshot(*request, surface);
        cairo_surface_destroy(surface);
      },
      request.release());
}

}  // namespace

void capture_screenshot(WebKitWebView* view, uint64_t document, const Json& params, std::function<void(std::string)> done) {
  Status known = only_known(params, {"format", "quality", "clip", "fromSurface", "captureBeyondViewport", "optimizeForSpeed"},
                            "Page.captureScreenshot");
  if (!known) return done(error_reply(known.error()));
  if (params.value("format", "png") != "png") return done(error_reply("Page.captureScreenshot: only the png format is supported"));
  auto request = std::make_unique<ScreenshotRequest>();
  request->view = view;
  request->full = params.value("captureBeyondViewport", false);
  request->done = std::move(done);
  if (auto clip = params.find("clip"); clip != params.end() && clip->is_object()) {
    auto number = [&](const char* key, double fallback) {
      auto it = clip->find(key);
      return it != clip->end() && it->is_number() ? it->get<double>() : fallback;
    };
    request->clip = std::array<double, 5>{number("x", 0), number("y", 0), number("width", 1), number("height", 1),
                                          number("scale", 1)};
  }
  if (!request->clip || request->full) return take_screenshot(std::move(request));
  // A clip is in page coordinates: the visible picture starts at the scroll position.
  auto* pending = request.release();
  run_in_world(view, document, "return JSON.stringify({x: window.scrollX, y: window.scrollY});", Json::object(),
               [pending](std::string reply) {
                 std::unique_ptr<ScreenshotRequest> request(pending);
                 auto scroll = parse_json(reply);
                 if (scroll && scroll->is_object()) {
                   request->scroll_x = scroll->value("x", 0.0);
                   request->scroll_y = scroll->value("y", 0.0);
                 }
                 take_screenshot(std::move(request));
               });
}

void snapshot_png(WebKitWebView* view, std::function<void(Result<std::string>)> done) {
  auto* owned = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> done(static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) return (*done)(fail("Native preview capture failed: " + take_error_message(error)));
        std::string png = png_bytes(surface);
        cairo_surface_destroy(surface);
        (*done)(std::move(png));
      },
      owned);
}

}  // namespace gtk_host
