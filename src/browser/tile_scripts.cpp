// Scripts, DevTools calls, captures and file upload: the commands that wait for a tile's answer.
#include <fmt/format.h>

#include <array>

#include "browser/file_upload.h"
#include "browser/tile_commands.h"
#include "browser/tile_steps.h"
#include "core/base64.h"

namespace tiles {
namespace {

// Exact, case-sensitive names that cdp_call accepts for a tile. The commands' own calls, such as
// Page.getLayoutMetrics, go to call_webview_cdp directly and are not held against this list.
constexpr std::array<std::string_view, 10> allowed_methods = {
    "CSS.enable", "DOM.enable", "Runtime.evaluate", "Page.getFrameTree", "CSS.createStyleSheet",
    "CSS.setStyleSheetText", "Input.dispatchKeyEvent", "Page.captureScreenshot", "Input.dispatchMouseEvent",
    "DOM.scrollIntoViewIfNeeded"};

// The one kind of call cdp_call lets through to the capture window: Runtime.evaluate with
// userGesture true and an expression containing the contenteditable query.
Status check_capture_focus_call(const std::string& method, const std::string& params) {
  if (method != "Runtime.evaluate") return fail("Capture window only allows the focus helper CDP call.");
  auto parsed = parse_json(params);
  if (!parsed) return fail("Invalid capture CDP params.");
  std::string expression;
  bool gesture = false;
  // A missing field, a wrong type or params that are no object leave the defaults, which are
  // refused below.
  if (parsed->is_object()) {
    if (auto it = parsed->find("expression"); it != parsed->end() && it->is_string()) expression = it->get<std::string>();
    if (auto it = parsed->find("userGesture"); it != parsed->end() && it->is_boolean()) gesture = it->get<bool>();
  }
  if (!gesture || expression.find("document.querySelector('[contenteditable]')") == std::string::npos)
    return fail("Capture window CDP call is not an approved focus helper.");
  return {};
}

// The DevTools call with its own texts for a closed channel and a time-out.
Result<std::string> devtools(BrowserContext& context, const std::string& label, const std::string& method,
                             const std::string& params, std::chrono::milliseconds limit, std::string_view timeout_text,
                             std::string_view closed_text) {
  OneShot<std::string> channel;
  context.host.tile_devtools_call(label, method, params, answer_into(channel));
  return await_answer(channel, limit, timeout_text, closed_text);
}

Result<std::string> native_preview(BrowserContext& context, const std::string& label) {
  TRY(require_tile(context, label));
  OneShot<Result<std::string>> channel;
  context.host.tile_snapshot(label, answer_into(channel));
  std::string png = TRY(flatten(await_answer(channel, context.limits.script, "Native preview capture timed out after 10s",
                                             "Native preview channel closed")));
  // An empty picture is made a failure so that capture_preview goes on to the DevTools capture.
  if (png.empty()) return fail("Native preview stream was empty");
  return "data:image/png;base64," + base64_encode(png);
}

Result<std::string> devtools_preview(BrowserContext& context, const std::string& label,
                                     const std::optional<BrowserCapturePreviewOptions>& options) {
  // Metrics are a help, not a condition: when the call fails, the clip is worked out without them.
  auto metrics = call_webview_cdp(context, label, "Page.getLayoutMetrics", "{}");
  auto clip = preview_fallback_clip(metrics ? std::optional<std::string>(*metrics) : std::nullopt, options);
  std::string reply = TRY(call_webview_cdp(context, label, "Page.captureScreenshot", preview_screenshot_params(clip)));
  return screenshot_data_url(reply);
}

}  // namespace

// Waits for the script's answer, unlike run_script. The channel carries a plain string, so once
// the script is handed over the failures are a time-out and a channel that closed without an
// answer.
Result<std::string> eval_with_result(BrowserContext& context, const std::string& label, const std::string& js) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  OneShot<std::string> channel;
  context.host.tile_run_script(label, js, answer_into(channel));
  return await_answer(channel, context.limits.script, "Eval timed out after 10s", "Channel closed");
}

// Checks neither the label's shape nor the method; that is left to callers such as cdp_call. The
// capture window is no tile, so it is looked up among the host's web views instead.
Result<std::string> call_webview_cdp(BrowserContext& context, const std::string& label, const std::string& method,
                                     const std::string& params) {
  bool capture = label == "capture" && context.host.webview_exists(label);
  if (!capture) TRY(require_tile(context, label));
  return devtools(context, label, method, params, context.limits.script, "CDP call timed out after 10s", "CDP channel closed");
}

Result<std::string> cdp_call(BrowserContext& context, const std::string& label, const std::string& method,
                             const std::string& params) {
  if (label == "capture") {
    TRY(check_capture_focus_call(method, params));
  } else {
    TRY(check_label(label));
    // These two are not in the list either; the separate test gives them their own message.
    if (method == "DOM.setFileInputFiles" || method == "Page.setInterceptFileChooserDialog")
      return fail("CDP file upload is disabled for Workmate/browser automation.");
    if (std::find(allowed_methods.begin(), allowed_methods.end(), method) == allowed_methods.end())
      return fail(fmt::format("CDP method is not allowed: {}", method));
  }
  return call_webview_cdp(context, label, method, params);
}

Result<std::string> capture_screenshot(BrowserContext& context, const std::string& label,
                                       const std::optional<BrowserCaptureClip>& clip, bool beyond_viewport) {
  // Besides the tiles, the main window's own view: the canvas capture takes its picture from there.
  if (label != "main") {
    TRY(check_label(label));
    TRY(require_tile(context, label));
  }
  std::string params = TRY(screenshot_params(clip, beyond_viewport));
  std::string reply = TRY(devtools(context, label, "Page.captureScreenshot", params, context.limits.script,
                                   "Capture timed out after 10s", "Capture channel closed"));
  return screenshot_data_url(reply);
}

Result<std::string> capture_preview(BrowserContext& context, const std::string& label,
                                    const std::optional<BrowserCapturePreviewOptions>& options) {
  TRY(check_label(label));
  // The engine's snapshot goes first, and its failure of whatever kind leads to the DevTools
  // capture. If both fail, the two error texts are joined so that neither cause is lost.
  auto native = native_preview(context, label);
  if (native) return native;
  auto fallback = devtools_preview(context, label, options);
  if (fallback) return fallback;
  return fail(fmt::format("Native preview capture failed: {}; CDP fallback failed: {}", native.error(), fallback.error()));
}

// Asks the user for files, finds the page's input by the selector, hands it the files by object id
// and releases the remote object. Whether the tile exists is first tested by the lookup call,
// after the dialog.
Result<Json> select_and_upload_file(BrowserContext& context, const std::string& label, const std::string& selector,
                                    bool multiple) {
  TRY(check_label(label));
  // Done before the dialog, so the user does not pick files for a selector that is refused anyway.
  TRY(check_upload_selector(selector));
  OneShot<std::optional<std::vector<std::string>>> dialog;
  context.host.choose_files(multiple ? "Choose files to upload" : "Choose file to upload", multiple, answer_into(dialog));
  // The user may take as long as they like. No answer, no choice and an empty choice are reported
  // alike as cancelled with 0 files, not as an error.
  auto chosen = await_answer(dialog, context.limits.unlimited, "", "");
  if (!chosen || !*chosen || (*chosen)->empty()) return Json{{"cancelled", true}, {"files", 0}};
  std::vector<std::string> files;
  // One refused file ends the call before the page is touched, so the remaining files are not
  // uploaded without it.
  for (const std::string& path : **chosen) files.push_back(TRY(check_upload_file(path)));
  std::string literal = TRY(upload_selector_literal(selector));

  // With returnByValue false the engine replies with a reference to the element, whose object id
  // is needed below. The group name lets that reference be released later.
  SortedJson lookup{{"expression", build_file_input_script(literal)}, {"objectGroup", upload_object_group},
                    {"includeCommandLineAPI", false}, {"silent", true}, {"returnByValue", false}};
  std::string found = TRY(call_webview_cdp(context, label, "Runtime.evaluate", lookup.dump()));
  // Best effort: its result is dropped so that it cannot replace the outcome of the upload.
  auto release = [&] {
    (void)call_webview_cdp(context, label, "Runtime.releaseObjectGroup", SortedJson{{"objectGroup", upload_object_group}}.dump());
  };
  auto object_id = upload_input_object_id(found);
  if (!object_id) {
    release();
    return fail(object_id.error());
  }
  SortedJson set{{"objectId", *object_id}, {"files", files}};
  auto reply = call_webview_cdp(context, label, "DOM.setFileInputFiles", set.dump());
  // Held back until after the release, so that the page's object is let go on success and on
  // failure. A reply that did arrive still has to pass devtools_reply_status.
  Status outcome = reply ? devtools_reply_status(*reply) : Status(fail(reply.error()));
  release();
  TRY(outcome);
  return Json{{"cancelled", false}, {"files", files.size()}};
}

}  // namespace tiles
