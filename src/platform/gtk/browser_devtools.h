#pragma once
// The parts of the DevTools-method emulation that devtools_call (browser_tiles.h) routes to: scripts in
// the page's isolated world, synthetic input and screenshots.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace gtk_host {

struct TileView;

// A protocol error answer: {"error": {"code": -32000, "message": message}}.
[[nodiscard]] std::string error_reply(std::string_view message);
// Fails naming the first parameter of `method` that is not among `known`.
[[nodiscard]] Status only_known(const Json& params, std::initializer_list<std::string_view> known, std::string_view method);
// Runs `body` (an async function body that returns a JSON-able value) with `params` in the world of
// `document`; `done` gets its answer, or a protocol error.
void run_in_world(WebKitWebView* view, uint64_t document, const std::string& body, const Json& params,
                  std::function<void(std::string)> done);

// Input.dispatchMouseEvent and Input.dispatchKeyEvent: GDK events sent to the view's own window, which
// pages see as trusted. `tile` (null for an app window) remembers the key a press has typed.
[[nodiscard]] Status dispatch_mouse(WebKitWebView* view, const Json& params);
[[nodiscard]] Status dispatch_key(WebKitWebView* view, TileView* tile, const Json& params);

// Page.captureScreenshot: `done` gets {"data": PNG in base64} or a protocol error.
void capture_screenshot(WebKitWebView* view, uint64_t document, const Json& params, std::function<void(std::string)> done);

}  // namespace gtk_host
