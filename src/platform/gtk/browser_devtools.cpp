// The DevTools-protocol methods the tiles use, emulated on WebKitGTK: none is sent to a protocol. Scripts
// run in an isolated world of the page (the DOM is shared, page globals are not), which keeps the handles
// of objects handed out by id; the world's globals go with the document, and the handles with them.
// Synthetic input is in browser_synthetic_input.cpp, screenshots in browser_page_snapshots.cpp.
#include "platform/gtk/browser_devtools.h"

#include <fmt/format.h>

#include "core/json.h"
#include "platform/gtk/browser_tiles.h"
#include "platform/gtk/gtk_host.h"

namespace gtk_host {

// The shared helpers of the isolated world (devtools_world.js, embedded at build time), defined once per
// document.
extern const unsigned char devtools_world_script[];
extern const std::size_t devtools_world_script_size;

namespace {

// Every script runs under this one world name, so that an object handle given out by one call can
// be found by the next.
constexpr const char* devtools_world = "elvora-devtools";

std::string_view world_prelude() {
  return {reinterpret_cast<const char*>(devtools_world_script), devtools_world_script_size};
}

// Insists on an object because the handlers look parameters up by key; an array or a bare number
// is refused here, before any handler runs.
Result<Json> parse_params(const std::string& params) {
  auto parsed = parse_json(params);
  if (!parsed) return fail("Invalid parameters: " + parsed.error());
  if (!parsed->is_object()) return fail("Invalid parameters: an object is expected");
  return *parsed;
}

}  // namespace

std::string error_reply(std::string_view message) {
  return json_dump(Json{{"error", {{"code", -32000}, {"message", std::string(message)}}}});
}

// Joins the prelude, the parsed parameters and `body` into one async function and runs it in the
// isolated world. It returns at once; `done` is called later from the completion callback, once,
// with either the script's answer or an error reply. The parameters travel as a function argument
// and not as script text, so quotes or line breaks in them cannot change the script.
void run_in_world(WebKitWebView* view, uint64_t document, const std::string& body, const Json& params,
                  std::function<void(std::string)> done) {
  std::string script = fmt::format("globalThis.__elvoraDocument ?\?= {}; \n{}\nconst P = JSON.parse(params);\n{}", document,
                                   world_prelude(), body);
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "params", "s", json_dump(params).c_str());
  GVariant* arguments = g_variant_dict_end(&dict);
  // The completion callback is a plain function pointer without captures, so `done` moves to the
  // heap and travels as user data; the unique_ptr in the callback frees it on each way out.
  auto* owned = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), static_cast<gssize>(script.size()), arguments, devtools_world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> done(static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // No value means that the call failed or the script threw without catching; the caller
        // still gets an answer in the protocol's error form.
        if (!value) {
          (*done)(error_reply(take_error_message(error)));
          return;
        }
        // The bodies here return JSON they have already written, so a string passes through
        // unchanged; serializing it again would wrap it in quotes. Other values are turned into
        // JSON, and a value that yields no text is answered as `{}`.
        GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
        g_object_unref(value);
        (*done)(text ? std::string(text.get()) : std::string("{}"));
      },
      owned);
}

// Refuses unknown parameters instead of ignoring them, so a caller learns that an option has no
// support here. An empty object passes.
Status only_known(const Json& params, std::initializer_list<std::string_view> known, std::string_view method) {
  for (const auto& [key, value] : params.items()) {
    bool listed = false;
    for (std::string_view k : known) listed = listed || k == key;
    if (!listed) return fail(fmt::format("{}: the parameter '{}' is not supported", method, key));
  }
  return {};
}

namespace {

// The indirect `(0, eval)` runs the expression in global scope, where it cannot see this
// function's locals such as `P` and `byValue`. The await sits inside the try, so a rejected
// promise is reported like a thrown error. Both come back as a normal result with
// `exceptionDetails`, not as a protocol error: the call itself worked, the expression did not.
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

// Falls back to window measurements and a scale of 1 where visualViewport is missing. The zoom
// cannot be read from the page, so layout_metrics passes it in.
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

// Ties the id to the document as well as its owner: "app" with document 0 gives "app.0", and a
// different document number gives a different id.
std::string frame_id(const std::string& owner, uint64_t document) { return fmt::format("{}.{}", owner, document); }

// One call of a method: what its handler reads, and the way back (answered once).
struct Call {
  WebKitWebView* view;
  TileView* tile;  // none for an app window
  // This and `params` are borrowed from devtools_call and end with it, so a handler must not keep
  // them for work that finishes later; run() is fine because the parameters are written out as
  // text before it returns.
  const std::string& method;
  const Json& params;
  uint64_t document;
  std::string owner;
  // run() and screenshot() move this away, so a handler must not answer through it after calling
  // either of them.
  std::function<void(std::string)> done;

  void fail_with(std::string_view message) { done(error_reply(message)); }
  void run(const std::string& body, const Json& arguments) { run_in_world(view, document, body, arguments, std::move(done)); }
  // Returns the id without checking that it still names an object; that lookup happens in the
  // page, where a failure is caught by the script that asked.
  Result<std::string> object_id() const {
    auto id = params.find("objectId");
    if (id == params.end() || !id->is_string()) return fail(method + ": only an objectId names a node here");
    return id->get<std::string>();
  }
};

void enable(Call& call) { call.done("{}"); }

void evaluate(Call& call) {
  Status known = only_known(call.params, {"expression", "objectGroup", "includeCommandLineAPI", "silent", "returnByValue",
                                          "userGesture", "awaitPromise", "generatePreview"}, call.method);
  if (!known) return call.fail_with(known.error());
  // The presence test has to come first, because indexing a const object with a missing key is not
  // allowed.
  if (!call.params.contains("expression") || !call.params["expression"].is_string())
    return call.fail_with("Runtime.evaluate: an expression is required");
  call.run(evaluate_body, call.params);
}

void release_object_group(Call& call) { call.run("T.release(P.objectGroup); return '{}';", call.params); }

// Where the engine has scrollIntoViewIfNeeded, an element already in view stays put; the fallback
// scrolls in any case. Both centre the element. A failed lookup is caught in the script and
// answered as a protocol error.
void scroll_into_view(Call& call) {
  auto id = call.object_id();
  if (!id) return call.fail_with(id.error());
  call.run(R"JS(
      try { const el = T.object(P.objectId);
        if (el.scrollIntoViewIfNeeded) el.scrollIntoViewIfNeeded(true); else el.scrollIntoView({ block: 'center' });
        return '{}'; } catch (e) { return JSON.stringify({ error: { code: -32000, message: String(e.message || e) } }); })JS",
           call.params);
}

void set_file_input_files(Call& call) {
  auto id = call.object_id();
  if (!id) return call.fail_with(id.error());
  if (!call.tile) return call.fail_with("DOM.setFileInputFiles: only browser tiles take files");
  // Entries that are not strings are skipped, and a missing or non-array `files` leaves the list
  // empty. The list is stored on the tile before the script starts, since the click that asks for
  // it happens later, in the page.
  std::vector<std::string> files;
  if (auto list = call.params.find("files"); list != call.params.end() && list->is_array())
    for (const Json& file : *list)
      if (file.is_string()) files.push_back(file.get<std::string>());
  // The input's click opens the file chooser; its next request is answered with these files.
  call.tile->pending_files = files;
  call.run(R"JS(
      try { const el = T.object(P.objectId);
        if (!(el instanceof HTMLInputElement) || el.type !== 'file')
          return JSON.stringify({ error: { code: -32000, message: 'Node is not a file input element' } });
        el.click(); return '{}'; } catch (e) { return JSON.stringify({ error: { code: -32000, message: String(e.message || e) } }); })JS",
           call.params);
}

// The events are sent before this returns, so the answer is given right away and reports whether
// sending worked, not what the page did with them.
void mouse_event(Call& call) {
  Status sent = dispatch_mouse(call.view, call.params);
  call.done(sent ? std::string("{}") : error_reply(sent.error()));
}

void key_event(Call& call) {
  Status sent = dispatch_key(call.view, call.tile, call.params);
  call.done(sent ? std::string("{}") : error_reply(sent.error()));
}

void screenshot(Call& call) { capture_screenshot(call.view, call.document, call.params, std::move(call.done)); }

// Sends the script an object of its own holding only the view's zoom level; the caller's
// parameters are not forwarded.
void layout_metrics(Call& call) {
  Json with_zoom = Json::object();
  with_zoom["zoom"] = webkit_web_view_get_zoom_level(call.view);
  call.run(metrics_body, with_zoom);
}

// Answered from the view's state without running a script, so it works whatever the page is doing.
// Only the top frame is described, and the frame and loader share one id. A view with no address
// yet reports about:blank.
void frame_tree(Call& call) {
  const char* uri = webkit_web_view_get_uri(call.view);
  std::string url = uri ? uri : "about:blank";
  std::string origin;
  if (WebKitSecurityOrigin* o = webkit_security_origin_new_for_uri(url.c_str())) {
    GCharPtr text(webkit_security_origin_to_string(o));
    // An opaque origin has no text form and is reported as an empty string.
    origin = text ? text.get() : "";
    webkit_security_origin_unref(o);
  }
  const std::string id = frame_id(call.owner, call.document);
  call.done(json_dump(Json{{"frameTree", {{"frame", {{"id", id}, {"loaderId", id}, {"url", url}, {"securityOrigin", origin},
                                                     {"mimeType", "text/html"}}}}}}));
}

void create_style_sheet(Call& call) {
  TileView* tile = call.tile;
  if (!tile) return call.fail_with("CSS.createStyleSheet: only browser tiles take style sheets");
  // The counter keeps ids apart within a document: with document 2 and the counter at 1 the id is
  // "sheet-2-1", and the counter moves on to 2.
  std::string id = fmt::format("sheet-{}-{}", tile->document, tile->next_style_sheet++);
  // The null entry only makes the id known; nothing is injected until set_style_sheet_text gives
  // it a text.
  tile->style_sheets.emplace(id, nullptr);
  call.done(json_dump(Json{{"styleSheetId", id}}));
}

void set_style_sheet_text(Call& call) {
  TileView* tile = call.tile;
  if (!tile) return call.fail_with("CSS.setStyleSheetText: only browser tiles take style sheets");
  std::string id = call.params.value("styleSheetId", "");
  auto it = tile->style_sheets.find(id);
  if (it == tile->style_sheets.end()) return call.fail_with("CSS.setStyleSheetText: no style sheet with that id");
  // A WebKit user style sheet cannot be edited, so a new text means a new object. The old one is
  // taken out of the page first, then the reference that the map held is dropped; otherwise both
  // texts would apply.
  if (it->second) {
    webkit_user_content_manager_remove_style_sheet(tile->content, it->second);
    webkit_user_style_sheet_unref(it->second);
  }
  std::string text = call.params.value("text", "");
  // The sheet goes into the top frame only, at author level, and the two null lists put no limit
  // on the addresses it applies to. The map keeps the reference created here until the next
  // replacement.
  it->second = webkit_user_style_sheet_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_AUTHOR,
                                           nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(tile->content, it->second);
  call.done(json_dump(Json{{"sourceMapURL", ""}}));
}

struct Method {
  std::string_view name;
  void (*handle)(Call& call);
};

// Names are compared exactly, one after the other, so the order has no effect. Each handler must
// see to it that `done` is called once, directly or through the function it passes it to.
constexpr Method methods[] = {
    {"CSS.createStyleSheet", create_style_sheet},
    {"CSS.enable", enable},
    {"CSS.setStyleSheetText", set_style_sheet_text},
    {"DOM.enable", enable},
    {"DOM.scrollIntoViewIfNeeded", scroll_into_view},
    {"DOM.setFileInputFiles", set_file_input_files},
    {"Input.dispatchKeyEvent", key_event},
    {"Input.dispatchMouseEvent", mouse_event},
    {"Page.captureScreenshot", screenshot},
    {"Page.getFrameTree", frame_tree},
    {"Page.getLayoutMetrics", layout_metrics},
    {"Runtime.evaluate", evaluate},
    {"Runtime.releaseObjectGroup", release_object_group},
};

}  // namespace

// Parameters are parsed before the method is looked up, so malformed text is reported as such even
// for an unknown method.
void devtools_call(TileLayer&, WebKitWebView* view, TileView* tile, const std::string& method, const std::string& params_text,
                   std::function<void(std::string)> done) {
  auto parsed = parse_params(params_text);
  if (!parsed) return done(error_reply(parsed.error()));
  for (const Method& entry : methods) {
    if (entry.name != method) continue;
    // An app window has no tile and goes by document 0 and the owner "app". `done` is moved only
    // on a match, which returns at once, so the refusal after the loop can still use it.
    Call call{view, tile, method, *parsed, tile ? tile->document : 0, tile ? tile->label : "app", std::move(done)};
    return entry.handle(call);
  }
  done(error_reply(fmt::format("{}: this method is not supported", method)));
}

}  // namespace gtk_host
