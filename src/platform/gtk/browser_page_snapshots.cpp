// Page snapshots: the DevTools method Page.captureScreenshot (the visible part or the whole document, with
// an optional clip in page coordinates) and the plain PNG of what a view shows.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base64.h"
#include "core/capture_size.h"
#include "platform/gtk/browser_devtools.h"
#include "platform/gtk/browser_tiles.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/png_writer.h"

namespace gtk_host {
namespace {

// Runs `work` on a thread of GLib's pool and hands its text to `done` back on the main thread. Compressing
// a tile-sized picture takes tens of milliseconds; on the main thread that time would be taken from the
// windows' frames (a pan over a canvas of tiles capturing their pictures stalled for it).
void off_main(std::function<std::string()> work, std::function<void(std::string)> done) {
  struct Job {
    std::function<std::string()> work;
    std::function<void(std::string)> done;
    std::string text;
  };
  GTask* task = g_task_new(nullptr, nullptr,
                           [](GObject*, GAsyncResult* result, gpointer) {
                             auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
                             job->work = nullptr;  // what it held (the engine's picture) goes here, on this thread
                             job->done(std::move(job->text));
                           },
                           nullptr);
  g_task_set_task_data(task, new Job{std::move(work), std::move(done), {}},
                       [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->text = job->work();
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

// A surface handed to another thread; destroyed with the last copy of the work that holds it, which
// `off_main` lets go on the main thread.
using SharedSurface = std::shared_ptr<cairo_surface_t>;
SharedSurface share(cairo_surface_t* surface) { return {surface, cairo_surface_destroy}; }

struct ScreenshotRequest {
  WebKitWebView* view;
  std::optional<std::array<double, 5>> clip;  // x, y, width, height, scale in CSS pixels of the page
  double scroll_x = 0, scroll_y = 0;
  bool full = false;
  std::function<void(std::string)> done;
};

// Where the clip lies in the picture (device pixels), the page's zoom and scale, and its checked size.
struct PlacedClip {
  double left, top, scale, zoom;
  CaptureSize size;
};

// The picture, or its clip scaled, as the reply's PNG text.
std::string screenshot_reply(cairo_surface_t* surface, const std::optional<PlacedClip>& clip) {
  cairo_surface_t* out = surface;
  if (clip) {
    out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, clip->size.width, clip->size.height);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, clip->scale / clip->zoom, clip->scale / clip->zoom);
    cairo_set_source_surface(cr, surface, -clip->left, -clip->top);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  std::string png = png_of_surface(out);
  if (out != surface) cairo_surface_destroy(out);
  return json_dump(Json{{"data", base64_encode(png)}});
}

// The picture is cut and compressed off the main thread.
void finish_screenshot(ScreenshotRequest& request, SharedSurface picture) {
  std::optional<PlacedClip> placed;
  if (request.clip) {
    auto [x, y, width, height, scale] = *request.clip;
    const double zoom = webkit_web_view_get_zoom_level(request.view);
    const double left = (request.full ? x : x - request.scroll_x) * zoom;
    const double top = (request.full ? y : y - request.scroll_y) * zoom;
    auto size = capture_clip_size(width, height, scale);
    if (!size) return request.done(error_reply("Page.captureScreenshot: " + size.error()));
    placed = PlacedClip{left, top, scale, zoom, *size};
  }
  off_main([picture, placed] { return screenshot_reply(picture.get(), placed); }, std::move(request.done));
}

// The engine's picture of the view (its visible part or the whole document), or why there is none.
void take_snapshot(WebKitWebView* view, bool full, std::function<void(SharedSurface, std::string error)> done) {
  auto region = full ? WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT : WEBKIT_SNAPSHOT_REGION_VISIBLE;
  webkit_web_view_get_snapshot(
      view, region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(SharedSurface, std::string)>> done(
            static_cast<std::function<void(SharedSurface, std::string)>*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) return (*done)(nullptr, take_error_message(error));
        (*done)(share(surface), {});
      },
      new std::function<void(SharedSurface, std::string)>(std::move(done)));
}

void take_screenshot(std::unique_ptr<ScreenshotRequest> request) {
  WebKitWebView* view = request->view;
  const bool full = request->full;
  take_snapshot(view, full, [request = std::shared_ptr<ScreenshotRequest>(std::move(request))](SharedSurface picture, std::string error) {
    if (!picture) return request->done(error_reply("Page.captureScreenshot: " + error));
    finish_screenshot(*request, std::move(picture));
  });
}

// A clip is in page coordinates: the visible picture starts at the scroll position. The scroll is asked for
// together with the picture rather than before it (the page answers both in turn, from the same state), so
// the capture waits for one answer of a busy page instead of two.
void take_clipped_screenshot(std::unique_ptr<ScreenshotRequest> request, uint64_t document) {
  struct Join {
    std::unique_ptr<ScreenshotRequest> request;
    SharedSurface picture;
    std::string error;
    int waiting = 2;
  };
  auto join = std::make_shared<Join>();
  join->request = std::move(request);
  auto arrived = [join] {
    if (--join->waiting > 0) return;
    if (!join->picture) return join->request->done(error_reply("Page.captureScreenshot: " + join->error));
    finish_screenshot(*join->request, std::move(join->picture));
  };
  WebKitWebView* view = join->request->view;
  run_in_world(view, document, "return JSON.stringify({x: window.scrollX, y: window.scrollY});", Json::object(),
               [join, arrived](std::string reply) {
                 auto scroll = parse_json(reply);
                 if (scroll && scroll->is_object()) {
                   join->request->scroll_x = scroll->value("x", 0.0);
                   join->request->scroll_y = scroll->value("y", 0.0);
                 }
                 arrived();
               });
  take_snapshot(view, false, [join, arrived](SharedSurface picture, std::string error) {
    join->picture = std::move(picture);
    join->error = std::move(error);
    arrived();
  });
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
  take_clipped_screenshot(std::move(request), document);
}

void snapshot_png(WebKitWebView* view, std::function<void(Result<std::string>)> done) {
  take_snapshot(view, false, [done = std::move(done)](SharedSurface picture, std::string error) {
    if (!picture) return done(fail("Native preview capture failed: " + error));
    off_main([picture] { return png_of_surface(picture.get()); }, [done](std::string png) { done(std::move(png)); });
  });
}

}  // namespace gtk_host
