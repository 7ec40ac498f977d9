// The DevTools-protocol methods the tiles use, emulated on WebKitGTK: none is sent to a protocol. Scripts
// run in an isolated world of the page (the DOM is shared, page globals are not), which keeps the handles
// of objects handed out by id; the world's globals go with the document, and the handles with them.
#include <fmt/format.h>

#include <cmath>

#include "core/base64.h"
#include "core/capture_size.h"
#include "core/json.h"
#include "platform/gtk/browser_tiles.h"
#include "platform/gtk/gtk_host.h"

namespace gtk_host {
namespace {

constexpr const char* devtools_world = "elvora-devtools";

std::string error_reply(std::string_view message) {
  return json_dump(Json{{"error", {{"code", -32000}, {"message", std::string(message)}}}});
}

// The shared helpers of the isolated world, defined once per document.
constexpr const char* world_prelude = R"JS(
const W = globalThis;
if (!W.__elvoraTools) {
  const objects = new Map();
  const groups = new Map();
  let next = 1;
  const keep = (value, group) => {
    const id = `${W.__elvoraDocument}.${next++}`;
    objects.set(id, value);
    if (group) { if (!groups.has(group)) groups.set(group, new Set()); groups.get(group).add(id); }
    return id;
  };
  const subtypeOf = (v) => {
    if (v === null) return 'null';
    if (Array.isArray(v)) return 'array';
    if (typeof Node !== 'undefined' && v instanceof Node) return 'node';
    if (v instanceof Error) return 'error';
    if (v instanceof RegExp) return 'regexp';
    if (v instanceof Date) return 'date';
    if (v instanceof Map) return 'map';
    if (v instanceof Set) return 'set';
    if (v instanceof Promise) return 'promise';
    return undefined;
  };
  const describeObject = (v, subtype) => {
    if (subtype === 'node') {
      let text = (v.nodeName || '').toLowerCase();
      if (v.id) text += '#' + v.id;
      if (v.className && typeof v.className === 'string') text += '.' + v.className.trim().split(/\s+/).join('.');
      return text;
    }
    if (subtype === 'error') return v.stack ? `${v.name}: ${v.message}\n${v.stack}` : String(v);
    if (subtype === 'array') return `Array(${v.length})`;
    if (typeof v === 'function') return String(v);
    return (v.constructor && v.constructor.name) || 'Object';
  };
  const remote = (v, byValue, group) => {
    const type = typeof v;
    if (v === undefined) return { type: 'undefined' };
    if (v === null) return { type: 'object', subtype: 'null', value: null };
    if (type === 'number') {
      if (Number.isNaN(v) || !Number.isFinite(v) || Object.is(v, -0)) {
        const text = Object.is(v, -0) ? '-0' : String(v);
        return { type, unserializableValue: text, description: text };
      }
      return { type, value: v, description: String(v) };
    }
    if (type === 'string' || type === 'boolean') return { type, value: v };
    if (type === 'bigint') return { type, unserializableValue: `${v}n`, description: `${v}n` };
    if (type === 'symbol') return { type, description: v.toString(), objectId: keep(v, group) };
    const subtype = subtypeOf(v);
    const out = { type };
    if (subtype) out.subtype = subtype;
    out.className = (v.constructor && v.constructor.name) || 'Object';
    out.description = describeObject(v, subtype);
    if (byValue && type !== 'function' && subtype !== 'node') {
      try { return { type, ...(subtype ? { subtype } : {}), value: JSON.parse(JSON.stringify(v)) }; } catch (e) {}
    }
    out.objectId = keep(v, group);
    return out;
  };
  W.__elvoraTools = {
    objects, groups, remote,
    release(group) { for (const id of groups.get(group) || []) objects.delete(id); groups.delete(group); },
    object(id) {
      if (!objects.has(id)) throw new Error('Could not find object with given id');
      return objects.get(id);
    },
  };
}
const T = W.__elvoraTools;
)JS";

// Runs `body` (an async function body that returns a JSON-able value) with `params` in the world.
void run_in_world(WebKitWebView* view, uint64_t document, const std::string& body, const Json& params,
                  std::function<void(std::string)> done) {
  std::string script = fmt::format("globalThis.__elvoraDocument ??= {}; {}\nconst P = JSON.parse(params);\n{}", document,
                                   world_prelude, body);
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "params", "s", json_dump(params).c_str());
  GVariant* arguments = g_variant_dict_end(&dict);
  auto* owned = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), static_cast<gssize>(script.size()), arguments, devtools_world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> done(static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*done)(error_reply(take_error_message(error)));
          return;
        }
        GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
        g_object_unref(value);
        (*done)(text ? std::string(text.get()) : std::string("{}"));
      },
      owned);
}

Result<Json> parse_params(const std::string& params) {
  auto parsed = parse_json(params);
  if (!parsed) return fail("Invalid parameters: " + parsed.error());
  if (!parsed->is_object()) return fail("Invalid parameters: an object is expected");
  return *parsed;
}

Status only_known(const Json& params, std::initializer_list<std::string_view> known, std::string_view method) {
  for (const auto& [key, value] : params.items()) {
    bool listed = false;
    for (std::string_view k : known) listed = listed || k == key;
    if (!listed) return fail(fmt::format("{}: the parameter '{}' is not supported", method, key));
  }
  return {};
}

constexpr const char* evaluate_body = R"JS(
const byValue = P.returnByValue === true;
try {
  let value = (0, eval)(P.expression);
  if (P.awaitPromise && value instanceof Promise) value = await value;
  return JSON.stringify({ result: T.remote(value, byValue, P.objectGroup) });
} catch (e) {
  const exception = T.remote(e, false, P.objectGroup);
  return JSON.stringify({ result: exception, exceptionDetails: {
    exceptionId: 1, text: 'Uncaught', lineNumber: 0, columnNumber: 0, exception } });
}
)JS";

constexpr const char* metrics_body = R"JS(
const v = window.visualViewport;
const zoom = P.zoom;
const d = document.documentElement;
return JSON.stringify({
  cssLayoutViewport: { pageX: window.scrollX, pageY: window.scrollY, clientWidth: d.clientWidth, clientHeight: d.clientHeight },
  cssVisualViewport: { offsetX: v ? v.offsetLeft : 0, offsetY: v ? v.offsetTop : 0, pageX: v ? v.pageLeft : window.scrollX,
    pageY: v ? v.pageTop : window.scrollY, clientWidth: v ? v.width : window.innerWidth,
    clientHeight: v ? v.height : window.innerHeight, scale: v ? v.scale : 1, zoom },
  cssContentSize: { x: 0, y: 0, width: d.scrollWidth, height: d.scrollHeight },
});
)JS";

// --- input ----------------------------------------------------------------------------------------------

GdkModifierType modifier_state(const Json& params) {
  int bits = params.value("modifiers", 0);
  int state = 0;
  if (bits & 1) state |= GDK_MOD1_MASK;
  if (bits & 2) state |= GDK_CONTROL_MASK;
  if (bits & 4) state |= GDK_META_MASK;
  if (bits & 8) state |= GDK_SHIFT_MASK;
  return static_cast<GdkModifierType>(state);
}

GdkDevice* seat_device(GtkWidget* widget, bool keyboard) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? (keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat)) : nullptr;
}

Status dispatch_mouse(WebKitWebView* view, const Json& params) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return fail("The tile is not on screen.");
  const std::string type = params.value("type", "");
  const double zoom = webkit_web_view_get_zoom_level(view);
  const double x = params.value("x", 0.0) * zoom, y = params.value("y", 0.0) * zoom;
  const std::string button = params.value("button", "none");
  const guint number = button == "left" ? 1 : button == "middle" ? 2 : button == "right" ? 3 : 0;
  gint origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  GdkModifierType state = modifier_state(params);
  int buttons = params.value("buttons", 0);
  if (buttons & 1) state = static_cast<GdkModifierType>(state | GDK_BUTTON1_MASK);
  if (buttons & 2) state = static_cast<GdkModifierType>(state | GDK_BUTTON3_MASK);
  if (buttons & 4) state = static_cast<GdkModifierType>(state | GDK_BUTTON2_MASK);
  GdkEvent* event = nullptr;
  if (type == "mousePressed" || type == "mouseReleased") {
    if (!number) return fail(fmt::format("Input.dispatchMouseEvent: the button '{}' is not supported", button));
    event = gdk_event_new(type == "mousePressed" ? (params.value("clickCount", 1) == 2 ? GDK_2BUTTON_PRESS : GDK_BUTTON_PRESS)
                                                 : GDK_BUTTON_RELEASE);
    event->button.button = number;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = origin_x + x;
    event->button.y_root = origin_y + y;
    event->button.state = state;
    event->button.time = GDK_CURRENT_TIME;
  } else if (type == "mouseMoved") {
    event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.x = x;
    event->motion.y = y;
    event->motion.x_root = origin_x + x;
    event->motion.y_root = origin_y + y;
    event->motion.state = state;
    event->motion.time = GDK_CURRENT_TIME;
  } else if (type == "mouseWheel") {
    event = gdk_event_new(GDK_SCROLL);
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_x = params.value("deltaX", 0.0) / 50.0;
    event->scroll.delta_y = params.value("deltaY", 0.0) / 50.0;
    event->scroll.x = x;
    event->scroll.y = y;
    event->scroll.x_root = origin_x + x;
    event->scroll.y_root = origin_y + y;
    event->scroll.state = state;
    event->scroll.time = GDK_CURRENT_TIME;
  } else {
    return fail(fmt::format("Input.dispatchMouseEvent: the type '{}' is not supported", type));
  }
  event->any.window = GDK_WINDOW(g_object_ref(window));
  GdkDevice* device = seat_device(widget, false);
  gdk_event_set_device(event, device);
  gdk_event_set_source_device(event, device);
  gtk_main_do_event(event);
  gdk_event_free(event);
  return {};
}

guint keyval_for(const std::string& key, const std::string& text) {
  static const std::map<std::string, guint, std::less<>> named = {
      {"Enter", GDK_KEY_Return}, {"Tab", GDK_KEY_Tab}, {"Backspace", GDK_KEY_BackSpace}, {"Escape", GDK_KEY_Escape},
      {"Delete", GDK_KEY_Delete}, {"ArrowLeft", GDK_KEY_Left}, {"ArrowRight", GDK_KEY_Right}, {"ArrowUp", GDK_KEY_Up},
      {"ArrowDown", GDK_KEY_Down}, {"Home", GDK_KEY_Home}, {"End", GDK_KEY_End}, {"PageUp", GDK_KEY_Page_Up},
      {"PageDown", GDK_KEY_Page_Down}, {"Shift", GDK_KEY_Shift_L}, {"Control", GDK_KEY_Control_L}, {"Alt", GDK_KEY_Alt_L},
      {"Meta", GDK_KEY_Meta_L}, {"Insert", GDK_KEY_Insert}, {" ", GDK_KEY_space},
  };
  if (auto it = named.find(key); it != named.end()) return it->second;
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + n - 1;
  }
  const std::string& source = !key.empty() && g_utf8_strlen(key.c_str(), -1) == 1 ? key : text;
  if (!source.empty() && g_utf8_strlen(source.c_str(), -1) == 1) return gdk_unicode_to_keyval(g_utf8_get_char(source.c_str()));
  return 0;
}

void send_key(WebKitWebView* view, guint keyval, GdkModifierType state, bool press) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window) return;
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(toplevel)), keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  GdkDevice* device = seat_device(toplevel, true);
  gdk_event_set_device(event, device);
  gdk_event_set_source_device(event, device);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

Status dispatch_key(WebKitWebView* view, TileView* tile, const Json& params) {
  const std::string type = params.value("type", "");
  const std::string key = params.value("key", "");
  const std::string text = params.value("text", "");
  const GdkModifierType state = modifier_state(params);
  guint keyval = keyval_for(key, text);
  if (!keyval && type != "char") return fail(fmt::format("Input.dispatchKeyEvent: the key '{}' is not supported", key));
  // Keys go where the user's would: to the focused view.
  gtk_widget_grab_focus(GTK_WIDGET(view));
  if (type == "keyDown" || type == "rawKeyDown") {
    send_key(view, keyval, state, true);
    if (tile) tile->pressed_keyval = keyval;
  } else if (type == "keyUp") {
    send_key(view, keyval, state, false);
    if (tile) tile->pressed_keyval.reset();
  } else if (type == "char") {
    guint typed = keyval_for(text, text);
    if (!typed) return fail("Input.dispatchKeyEvent: a char event needs one character of text");
    // The press of "rawKeyDown" has typed the character already.
    if (!tile || tile->pressed_keyval != typed) {
      send_key(view, typed, state, true);
      send_key(view, typed, state, false);
    }
  } else {
    return fail(fmt::format("Input.dispatchKeyEvent: the type '{}' is not supported", type));
  }
  return {};
}

// --- screenshots ----------------------------------------------------------------------------------------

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

std::string frame_id(const std::string& owner, uint64_t document) { return fmt::format("{}.{}", owner, document); }

}  // namespace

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

void devtools_call(TileLayer&, WebKitWebView* view, TileView* tile, const std::string& method, const std::string& params_text,
                   std::function<void(std::string)> done) {
  auto parsed = parse_params(params_text);
  if (!parsed) return done(error_reply(parsed.error()));
  const Json& params = *parsed;
  const uint64_t document = tile ? tile->document : 0;
  const std::string owner = tile ? tile->label : "app";
  auto need_object = [&]() -> Result<std::string> {
    auto id = params.find("objectId");
    if (id == params.end() || !id->is_string()) return fail(method + ": only an objectId names a node here");
    return id->get<std::string>();
  };

  if (method == "DOM.enable" || method == "CSS.enable") return done("{}");
  if (method == "Runtime.evaluate") {
    Status known = only_known(params, {"expression", "objectGroup", "includeCommandLineAPI", "silent", "returnByValue",
                                       "userGesture", "awaitPromise", "generatePreview"}, method);
    if (!known) return done(error_reply(known.error()));
    if (!params.contains("expression") || !params["expression"].is_string())
      return done(error_reply("Runtime.evaluate: an expression is required"));
    return run_in_world(view, document, evaluate_body, params, std::move(done));
  }
  if (method == "Runtime.releaseObjectGroup") {
    return run_in_world(view, document, "T.release(P.objectGroup); return '{}';", params, std::move(done));
  }
  if (method == "DOM.scrollIntoViewIfNeeded") {
    auto id = need_object();
    if (!id) return done(error_reply(id.error()));
    return run_in_world(view, document, R"JS(
      try { const el = T.object(P.objectId);
        if (el.scrollIntoViewIfNeeded) el.scrollIntoViewIfNeeded(true); else el.scrollIntoView({ block: 'center' });
        return '{}'; } catch (e) { return JSON.stringify({ error: { code: -32000, message: String(e.message || e) } }); })JS",
                        params, std::move(done));
  }
  if (method == "DOM.setFileInputFiles") {
    auto id = need_object();
    if (!id) return done(error_reply(id.error()));
    if (!tile) return done(error_reply("DOM.setFileInputFiles: only browser tiles take files"));
    std::vector<std::string> files;
    if (auto list = params.find("files"); list != params.end() && list->is_array())
      for (const Json& file : *list)
        if (file.is_string()) files.push_back(file.get<std::string>());
    // The input's click opens the file chooser; its next request is answered with these files.
    tile->pending_files = files;
    return run_in_world(view, document, R"JS(
      try { const el = T.object(P.objectId);
        if (!(el instanceof HTMLInputElement) || el.type !== 'file')
          return JSON.stringify({ error: { code: -32000, message: 'Node is not a file input element' } });
        el.click(); return '{}'; } catch (e) { return JSON.stringify({ error: { code: -32000, message: String(e.message || e) } }); })JS",
                        params, std::move(done));
  }
  if (method == "Input.dispatchMouseEvent" || method == "Input.dispatchKeyEvent") {
    Status sent = method == "Input.dispatchMouseEvent" ? dispatch_mouse(view, params) : dispatch_key(view, tile, params);
    return done(sent ? std::string("{}") : error_reply(sent.error()));
  }
  if (method == "Page.captureScreenshot") return capture_screenshot(view, document, params, std::move(done));
  if (method == "Page.getLayoutMetrics") {
    Json with_zoom = Json::object();
    with_zoom["zoom"] = webkit_web_view_get_zoom_level(view);
    return run_in_world(view, document, metrics_body, with_zoom, std::move(done));
  }
  if (method == "Page.getFrameTree") {
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri ? uri : "about:blank";
    std::string origin;
    if (WebKitSecurityOrigin* o = webkit_security_origin_new_for_uri(url.c_str())) {
      GCharPtr text(webkit_security_origin_to_string(o));
      origin = text ? text.get() : "";
      webkit_security_origin_unref(o);
    }
    const std::string id = frame_id(owner, document);
    return done(json_dump(Json{{"frameTree", {{"frame", {{"id", id}, {"loaderId", id}, {"url", url}, {"securityOrigin", origin},
                                                         {"mimeType", "text/html"}}}}}}));
  }
  if (method == "CSS.createStyleSheet") {
    if (!tile) return done(error_reply("CSS.createStyleSheet: only browser tiles take style sheets"));
    std::string id = fmt::format("sheet-{}-{}", tile->document, tile->next_style_sheet++);
    tile->style_sheets.emplace(id, nullptr);
    return done(json_dump(Json{{"styleSheetId", id}}));
  }
  if (method == "CSS.setStyleSheetText") {
    if (!tile) return done(error_reply("CSS.setStyleSheetText: only browser tiles take style sheets"));
    std::string id = params.value("styleSheetId", "");
    auto it = tile->style_sheets.find(id);
    if (it == tile->style_sheets.end()) return done(error_reply("CSS.setStyleSheetText: no style sheet with that id"));
    if (it->second) {
      webkit_user_content_manager_remove_style_sheet(tile->content, it->second);
      webkit_user_style_sheet_unref(it->second);
    }
    std::string text = params.value("text", "");
    it->second = webkit_user_style_sheet_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_AUTHOR,
                                             nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(tile->content, it->second);
    return done(json_dump(Json{{"sourceMapURL", ""}}));
  }
  done(error_reply(fmt::format("{}: this method is not supported", method)));
}

}  // namespace gtk_host
