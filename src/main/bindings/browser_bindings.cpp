/*
 * Exposes the browser tiles as browser_* commands. A body reads its arguments through ArgReader,
 * where the first bad one ends the command before any work starts, then calls the function that
 * does the work and turns its result into a JSON answer. tile_command wraps such a body as a task
 * and builds its BrowserContext for each call from the host and two guarded maps in AppState.
 * Placing web views is registered separately because it needs the main thread.
 */
#include "main/bindings/browser_bindings.h"

#include <fmt/format.h>

#include <cmath>

#include "browser/search_suggestions.h"
#include "browser/tile_commands.h"
#include "config/service_settings.h"
#include "main/app_state.h"
#include "main/bindings/command_results.h"

namespace {

BrowserContext browser_context(CommandContext& context) {
  return BrowserContext{context.host, context.state.browser_allow_local, context.state.browser_tile_permissions};
}

// The text becomes one JSON string and is not parsed, so a result that is itself JSON reaches the
// caller as a string to decode.
Result<Json> text_answer(Result<std::string> result) {
  if (!result) return fail(result.error());
  return Json(std::move(*result));
}

using Body = Result<Json> (*)(const ArgReader&, BrowserContext&);

Result<Json> create_webview(const ArgReader& args, BrowserContext& browser) {
  // Any field that cannot be read returns at once, so tiles::create never sees a half-filled
  // request.
  CreateTileRequest request;
  request.label = TRY(args.text("label"));
  request.url = TRY(args.text("url"));
  request.x = TRY(args.number("x"));
  request.y = TRY(args.number("y"));
  request.width = TRY(args.number("width"));
  request.height = TRY(args.number("height"));
  request.site_lock = TRY(args.optional_record<BrowserSiteLockSettings>("siteLock", site_lock_type_name, site_lock_settings_from_json));
  request.initialization_script = TRY(args.optional_text("initializationScript"));
  request.initialization_script_for_all_frames = TRY(args.optional_text("initializationScriptForAllFrames"));
  // Stays an optional rather than defaulting to false, so tiles::create can tell "not given" from
  // an explicit false.
  request.allow_local = TRY(args.optional_boolean("allowLocal"));
  request.profile_mode = TRY(args.optional_text("profileMode"));
  request.profile_id = TRY(args.optional_text("profileId"));
  return done(tiles::create(browser, request));
}

Result<Json> navigate(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  std::string url = TRY(args.text("url"));
  auto allow_local = TRY(args.optional_boolean("allowLocal"));
  return done(tiles::navigate(browser, label, url, allow_local));
}

// The script is a template argument, so each instance is a plain function that fits the Body
// pointer without captures.
template <const char* script>
Result<Json> page_script(const ArgReader& args, BrowserContext& browser) {
  return done(tiles::run_script(browser, TRY(args.text("label")), script));
}
// These are named arrays because a string literal cannot be used as a template argument.
constexpr char back_script[] = "window.history.back()";
constexpr char forward_script[] = "window.history.forward()";
constexpr char reload_script[] = "window.location.reload()";
constexpr char print_script[] = "window.print()";

Result<Json> eval(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  std::string js = TRY(args.text("js"));
  // Reports only whether running the script succeeded; eval_with_result is the variant that brings
  // text back.
  return done(tiles::run_script(browser, label, js));
}

Result<Json> eval_with_result(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  std::string js = TRY(args.text("js"));
  return text_answer(tiles::eval_with_result(browser, label, js));
}

Result<Json> cdp_call(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  std::string method = TRY(args.text("method"));
  // The parameters must arrive as a string: a JSON object here is refused by args.text. The string
  // is handed on unparsed.
  std::string params = TRY(args.text("params"));
  return text_answer(tiles::cdp_call(browser, label, method, params));
}

Result<Json> capture_screenshot(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  auto clip = TRY(args.optional_any<BrowserCaptureClip>("clip", capture_clip_from_json));
  auto beyond = TRY(args.optional_boolean("captureBeyondViewport"));
  // A missing or null captureBeyondViewport means false.
  return text_answer(tiles::capture_screenshot(browser, label, clip, beyond.value_or(false)));
}

Result<Json> capture_preview(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  auto options = TRY(args.optional_any<BrowserCapturePreviewOptions>("options", preview_options_from_json));
  return text_answer(tiles::capture_preview(browser, label, options));
}

Result<Json> upload_file(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  std::string selector = TRY(args.text("selector"));
  auto multiple = TRY(args.optional_boolean("multiple"));
  // The result is already JSON, so it is returned without a wrapper.
  return tiles::select_and_upload_file(browser, label, selector, multiple.value_or(false));
}

// As with page_script, the panel is fixed at compile time so that each instance matches Body.
template <tiles::Panel panel>
Result<Json> show_panel(const ArgReader& args, BrowserContext& browser) {
  return done(tiles::show_panel(browser, TRY(args.text("label")), panel));
}

Result<Json> set_permission(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  std::string kind = TRY(args.text("kind"));
  std::string origin = TRY(args.text("origin"));
  std::string state = TRY(args.text("state"));
  return done(tiles::set_permission(browser, label, kind, origin, state));
}

// The HTML comes from the caller and not from the tile, so the browser context goes unused.
// args.path refuses a destination that holds a NUL character.
Result<Json> save_page(const ArgReader& args, BrowserContext&) {
  std::string label = TRY(args.text("label"));
  std::string destination = TRY(args.path("destinationPath"));
  std::string html = TRY(args.text("html"));
  return done(tiles::save_page(label, destination, html));
}

Result<Json> print_to_pdf(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  std::string destination = TRY(args.path("destinationPath"));
  return done(tiles::print_to_pdf(browser, label, destination));
}

Result<Json> rounded_corners(const ArgReader& args, BrowserContext& browser) {
  std::string label = TRY(args.text("label"));
  // Must be a JSON integer: 8 is accepted but 8.0 is refused, whereas cornerRadius in a tile place
  // takes both.
  int32_t radius = TRY(args.integer("radius"));
  return done(tiles::set_rounded_corners(browser, label, radius));
}

// One web view's place: {label, x?, y?, width?, height?, zoom?, cornerRadius?, show?, raise?}; x and y come
// together, as do width and height.
Result<host::TilePlace> tile_place_from_json(const Json& value) {
  host::TilePlace place;
  // contains is tested first because indexing a const JSON object with an absent key is undefined.
  // It is also false for anything but an object, so such an item fails on the label check. The
  // reference keeps the temporary alive.
  const Json& label = value.contains("label") ? value["label"] : Json();
  if (!label.is_string()) return fail("missing field `label`");
  place.label = label.get<std::string>();
  // Null counts as absent. The finite test matters for the range checks further down: NaN <= 0 is
  // false, so NaN would slip past them.
  auto number = [&](const char* key) -> Result<std::optional<double>> {
    if (!value.contains(key) || value[key].is_null()) return std::optional<double>();
    if (!value[key].is_number() || !std::isfinite(value[key].get<double>())) return fail(fmt::format("`{}` must be a finite number", key));
    return std::optional<double>(value[key].get<double>());
  };
  auto pair = [&](const char* first, const char* second) -> Result<std::optional<std::pair<double, double>>> {
    auto a = TRY(number(first));
    auto b = TRY(number(second));
    // One half of a pair is an error: {"x": 10} without y is refused. With both absent the result
    // is empty, and that part of the place stays unset.
    if (a.has_value() != b.has_value()) return fail(fmt::format("`{}` and `{}` come together", first, second));
    if (!a) return std::optional<std::pair<double, double>>();
    return std::optional(std::pair{*a, *b});
  };
  place.position = TRY(pair("x", "y"));
  place.size = TRY(pair("width", "height"));
  // Only the size has to be positive; x and y may be negative or zero.
  if (place.size && (place.size->first <= 0 || place.size->second <= 0)) return fail("`width` and `height` must be above 0");
  place.zoom = TRY(number("zoom"));
  if (place.zoom && *place.zoom <= 0) return fail("`zoom` must be above 0");
  if (auto radius = TRY(number("cornerRadius"))) {
    // The range is checked before the cast because converting a double that does not fit an int is
    // undefined. 12.0 becomes 12, 12.5 is refused, and 0 is allowed.
    if (*radius != std::floor(*radius) || *radius < 0 || *radius > 1000) return fail("`cornerRadius` must be a whole number from 0 to 1000");
    place.corner_radius = static_cast<int>(*radius);
  }
  // Each key is paired with a pointer to its field, so one loop checks both flags. An absent or
  // null key leaves the field at its default.
  for (auto [key, flag] : {std::pair{"show", &place.show}, std::pair{"raise", &place.raise}}) {
    if (!value.contains(key) || value[key].is_null()) continue;
    if (!value[key].is_boolean()) return fail(fmt::format("`{}` must be a boolean", key));
    *flag = value[key].get<bool>();
  }
  return place;
}

Result<Json> place_webviews(const ArgReader& args, BrowserContext& browser) {
  auto places = TRY(args.records<host::TilePlace>("places", "struct TilePlace", tile_place_from_json));
  // Tested before place_all runs, so an oversized list moves nothing: 1000 places pass, 1001 are
  // refused.
  if (places.size() > 1000) return fail(args.invalid("places", "at most 1000 places"));
  auto missing = TRY(tiles::place_all(browser, std::move(places)));
  // What place_all hands back is part of a successful answer, so callers have to look at this
  // field and not just at the error.
  return Json{{"missing", missing}};
}

Result<Json> suggestions(const ArgReader& args, BrowserContext&) {
  std::string query = TRY(args.text("query"));
  auto label = TRY(args.optional_text("label"));
  // An absent label is passed on as empty text.
  auto found = fetch_suggestions(service_settings::search_suggestions_url(), query, label.value_or(""));
  if (!found) return fail(found.error());
  return Json(*found);
}

// A browser command: a task whose body gets the tiles' context.
Command tile_command(const char* name, Body body) {
  // The body pointer is captured by value, so the command stays valid after this function returns.
  // The context is built inside the handler because it depends on the CommandContext of each call.
  return {name, CommandMode::task, [body](const ArgReader& args, CommandContext& context) -> Result<Json> {
            BrowserContext browser = browser_context(context);
            return body(args, browser);
          }};
}

}  // namespace

void register_browser_commands(CommandTable& table) {
  table.push_back(tile_command("browser_create_webview", create_webview));
  table.push_back(tile_command("browser_navigate", navigate));
  // The inline bodies must stay free of captures: only then does a lambda convert to the Body
  // function pointer.
  table.push_back(tile_command("browser_get_url", [](const ArgReader& args, BrowserContext& b) -> Result<Json> { return text_answer(tiles::get_url(b, TRY(args.text("label")))); }));
  table.push_back(tile_command("browser_go_back", page_script<back_script>));
  table.push_back(tile_command("browser_go_forward", page_script<forward_script>));
  table.push_back(tile_command("browser_reload", page_script<reload_script>));
  table.push_back(tile_command("browser_destroy_webview", [](const ArgReader& args, BrowserContext& b) -> Result<Json> { return done(tiles::destroy(b, TRY(args.text("label")))); }));
  table.push_back(tile_command("browser_delete_profile_dir", [](const ArgReader& args, BrowserContext& b) -> Result<Json> {
    // Addresses a profile by its id, not a tile by its label.
    return done(tiles::delete_profile(b, TRY(args.text("profileId"))));
  }));
  table.push_back(tile_command("browser_eval", eval));
  table.push_back(tile_command("browser_eval_with_result", eval_with_result));
  table.push_back(tile_command("browser_cdp_call", cdp_call));
  table.push_back(tile_command("browser_capture_screenshot", capture_screenshot));
  table.push_back(tile_command("browser_capture_preview", capture_preview));
  table.push_back(tile_command("browser_select_and_upload_file", upload_file));
  table.push_back(tile_command("browser_register_accelerator_keys", [](const ArgReader& args, BrowserContext& b) -> Result<Json> {
    return done(tiles::register_accelerator_keys(b, TRY(args.text("label"))));
  }));
  table.push_back(tile_command("browser_show_find", show_panel<tiles::Panel::find>));
  table.push_back(tile_command("browser_show_downloads", show_panel<tiles::Panel::downloads>));
  table.push_back(tile_command("browser_open_devtools", [](const ArgReader& args, BrowserContext&) -> Result<Json> { return done(tiles::open_devtools(TRY(args.text("label")))); }));
  table.push_back(tile_command("browser_list_permissions", [](const ArgReader& args, BrowserContext& b) -> Result<Json> { return tiles::list_permissions(b, TRY(args.text("label"))); }));
  table.push_back(tile_command("browser_set_permission", set_permission));
  table.push_back(tile_command("browser_clear_data", [](const ArgReader& args, BrowserContext& b) -> Result<Json> { return done(tiles::clear_data(b, TRY(args.text("label")))); }));
  table.push_back(tile_command("browser_save_page", save_page));
  table.push_back(tile_command("browser_raise_webview", [](const ArgReader& args, BrowserContext& b) -> Result<Json> { return done(tiles::raise(b, TRY(args.text("label")))); }));
  table.push_back(tile_command("browser_set_rounded_corners", rounded_corners));
  // On the main thread, so that passes reach the web views in the order they were sent.
  table.push_back({"browser_place_webviews", CommandMode::main_thread, [](const ArgReader& args, CommandContext& context) {
                     // tile_command always sets task mode, so this entry builds the browser
                     // context itself.
                     BrowserContext browser = browser_context(context);
                     return place_webviews(args, browser);
                   }});
  table.push_back(tile_command("browser_fetch_suggestions", suggestions));
  // Printing runs window.print() inside the page, while the PDF command below goes through its own
  // tiles function with a destination path.
  table.push_back(tile_command("browser_print", page_script<print_script>));
  table.push_back(tile_command("browser_print_to_pdf", print_to_pdf));
}
