/*
 * Answers the page's plugin calls by operation name. A call is first checked against the window's
 * permissions, then looked up in a table built once, and its handler reads typed arguments through
 * PluginCall and replies through the call's responder. Quick window and event operations reply
 * before they return, while updater work moves to the blocking pool and replies from there.
 * Progress messages return to the main queue and reach the page through the window's outbox.
 */
#include "platform/gtk/plugins.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>

#include "config/app_config.h"
#include "config/permissions.h"
#include "core/framework_errors.h"
#include "core/task_pool.h"
#include "core/text.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/page_outbox.h"
#include "platform/gtk/program_file.h"
#include "platform/gtk/shell_open.h"
#include "updater/updater.h"

namespace gtk_host {
namespace {

std::string type_reason(const Json& found, std::string_view expected) {
  return framework_errors::invalid_type_reason(json_type_name(found), expected);
}

GtkWindow* toplevel(PluginCall& call) { return GTK_WINDOW(call.window.window); }

// Where and when the drag starts: the pointer now, with the button and time of the view's last press.
void begin_drag(PluginCall& call, std::optional<GdkWindowEdge> edge) {
  const PointerPress& press = call.window.last_press;
  // The position of the last press is the fallback when the display has no seat or the seat has no
  // pointer.
  gint x = static_cast<gint>(press.x_root), y = static_cast<gint>(press.y_root);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(call.window.window));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  // With no press recorded the button is 0, and the drag then starts as if from button 1.
  gint button = press.button ? static_cast<gint>(press.button) : 1;
  if (edge)
    gtk_window_begin_resize_drag(toplevel(call), *edge, button, x, y, press.time);
  else
    gtk_window_begin_move_drag(toplevel(call), button, x, y, press.time);
}

// Matches without regard to case, hyphens or underscores: "North-East" and "north_east" both
// become "northeast". Anything else fails with the text as the caller wrote it.
Result<GdkWindowEdge> resize_edge(std::string_view direction) {
  struct Edge {
    std::string_view name;
    GdkWindowEdge edge;
  };
  static constexpr std::array edges = {
      Edge{"north", GDK_WINDOW_EDGE_NORTH},         Edge{"south", GDK_WINDOW_EDGE_SOUTH},
      Edge{"east", GDK_WINDOW_EDGE_EAST},           Edge{"west", GDK_WINDOW_EDGE_WEST},
      Edge{"northeast", GDK_WINDOW_EDGE_NORTH_EAST}, Edge{"northwest", GDK_WINDOW_EDGE_NORTH_WEST},
      Edge{"southeast", GDK_WINDOW_EDGE_SOUTH_EAST}, Edge{"southwest", GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  std::string key;
  for (char c : ascii_lower(direction))
    if (c != '-' && c != '_') key += c;
  for (const Edge& e : edges)
    if (e.name == key) return e.edge;
  return fail(fmt::format("unknown resize direction \"{}\"", direction));
}

// Runs one window operation to its end and returns the reply. Operations with nothing to report
// fall through to the null at the bottom, and a failed TRY returns its error as the reply before
// the window is changed.
Result<Json> window_op(PluginCall& call, std::string_view name) {
  AppWindow& window = call.window;
  GtkWindow* gtk_window = toplevel(call);
  if (name == "center") {
    center_window(window);
  } else if (name == "close") {
    request_close(window);  // may destroy the window: nothing below touches it
  } else if (name == "hide") {
    const auto& hooks = window.host.hooks();
    // The hook may take the request over: if it is set and returns true, the window is left as it
    // is here. With no hook, or one that returns false, the window is hidden.
    if (!(hooks.on_hide_requested && hooks.on_hide_requested(window.label()))) gtk_widget_hide(window.window);
  } else if (name == "inner_size") {
    auto [width, height] = inner_size(window);
    return Json{{"width", width}, {"height", height}};
  } else if (name == "is_maximized") {
    return static_cast<bool>(gtk_window_is_maximized(gtk_window));
  } else if (name == "unmaximize") {
    gtk_window_unmaximize(gtk_window);
  } else if (name == "minimize") {
    gtk_window_iconify(gtk_window);
  } else if (name == "set_focus") {
    TRY(window.host.window_set_focus(window.label()));
  } else if (name == "set_size") {
    double width = TRY(call.number("width"));
    double height = TRY(call.number("height"));
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // The upper bound keeps the rounded values well within int: 800.6 becomes 801, while 0.5 is
    // refused rather than rounded up.
    if (!(width >= 1 && height >= 1 && width < 1e6 && height < 1e6))
      return fail(framework_errors::invalid_argument(call.operation, "width", "expected a positive size"));
    resize_window(window, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
  } else if (name == "start_dragging") {
    begin_drag(call, std::nullopt);
  } else if (name == "start_resize_dragging") {
    std::string direction = TRY(call.text("direction"));
    auto edge = resize_edge(direction);
    // The plain reason from the lookup is wrapped here, so the caller also learns which operation
    // and argument it belongs to.
    if (!edge) return fail(framework_errors::invalid_argument(call.operation, "direction", edge.error()));
    begin_drag(call, *edge);
  } else {
    return fail(framework_errors::operation_not_found(call.operation));
  }
  return nullptr;
}

Result<Json> event_listen(PluginCall& call) {
  std::string event = TRY(call.text("event"));
  if (event.empty()) return fail(framework_errors::invalid_argument(call.operation, "event", "expected an event name"));
  // The reply is what the listener list returns for the new entry; unlisten expects an integer id
  // to remove one.
  return call.window.listeners.add(std::move(event));
}

Result<Json> event_unlisten(PluginCall& call) {
  // A missing or non-text event fails the call before anything is removed; the id alone selects
  // the listener.
  TRY(call.text("event"));
  call.window.listeners.remove(TRY(call.integer("id")));
  return nullptr;
}

// --- updater ----------------------------------------------------------------------------------------
// The check and the installation block on the network, so both run on the blocking pool.

updater::Updater& app_updater() {
  // Built on first use, which happens inside a pool job, so the configuration is read there. The
  // language makes concurrent first calls wait for a single construction, and check and
  // installation then share this instance.
  static updater::Updater instance([] {
    config::UpdaterConfig configured = config::updater();
    return updater::UpdaterSettings{.endpoints = configured.endpoints,
                                    .pubkey = configured.pubkey,
                                    .current_version = std::string(config::version)};
  }());
  return instance;
}

void updater_check(PluginCall& call) {
  // The responder is copied because the call object lives on the dispatcher's stack and may be
  // gone when the job runs.
  blocking_pool().spawn([respond = call.respond] { respond(app_updater().check()); });
}

void updater_download_and_install(PluginCall& call) {
  // Both arguments are read before the job is queued: bad ones are answered at once, and the job
  // carries its own copies instead of a reference to the call.
  auto rid = call.integer("rid");
  if (!rid) return call.respond(fail(rid.error()));
  auto progress = call.channel("onEvent");
  if (!progress) return call.respond(fail(progress.error()));
  blocking_pool().spawn([rid = *rid, progress = *progress, respond = call.respond] {
    Status installed = app_updater().download_and_install(rid, program_file(), progress);
    respond(installed ? Result<Json>(nullptr) : fail(installed.error()));
  });
}

// ------------------------------------------------------------------------------------------------------

using Operation = std::function<void(PluginCall&)>;

// Adapts a function that returns its result to the table's form, in which the handler itself must
// reply. It suits only operations that are finished when they return.
Operation answered(Result<Json> (*body)(PluginCall&)) {
  return [body](PluginCall& call) { call.respond(body(call)); };
}

const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table = [] {
    std::map<std::string, Operation, std::less<>> ops;
    ops["plugin:app|version"] = [](PluginCall& call) { call.respond(Json(std::string(config::version))); };
    ops["plugin:event|listen"] = answered(event_listen);
    ops["plugin:event|unlisten"] = answered(event_unlisten);
    // Kept apart from the other window operations because its reply is sent from the callback
    // given to maximize_window, not from a returned result.
    ops["plugin:window|maximize"] = [](PluginCall& call) {
      maximize_window(call.window, [respond = call.respond] { respond(nullptr); });
    };
    // The captured names are views of string literals, so they stay valid for as long as the
    // static table does.
    for (std::string_view name : {"center", "close", "hide", "inner_size", "is_maximized", "minimize",
                                  "set_focus", "set_size", "start_dragging", "start_resize_dragging", "unmaximize"})
      ops[fmt::format("plugin:window|{}", name)] = [name](PluginCall& call) { call.respond(window_op(call, name)); };
    ops["plugin:dialog|open"] = dialog_open;
    ops["plugin:dialog|save"] = dialog_save;
    ops["plugin:fs|read_file"] = fs_read_file;
    ops["plugin:shell|open"] = [](PluginCall& call) {
      auto path = call.text("path");
      if (!path) return call.respond(fail(path.error()));
      auto opened = shell_open(*path);
      call.respond(opened ? Result<Json>(nullptr) : fail(opened.error()));
    };
    ops["plugin:credentials|get"] = credentials_get;
    ops["plugin:credentials|set"] = credentials_set;
    ops["plugin:credentials|delete"] = credentials_delete;
    ops["plugin:process|restart"] = process_restart;
    ops["plugin:webview|get_all_webviews"] = webview_list;
    ops["plugin:webview|set_webview_position"] = webview_set_position;
    ops["plugin:webview|set_webview_size"] = webview_set_size;
    ops["plugin:webview|set_webview_zoom"] = webview_set_zoom;
    ops["plugin:webview|webview_show"] = webview_show;
    ops["plugin:webview|webview_hide"] = webview_hide;
    ops["plugin:webview|webview_close"] = webview_close;
    ops["plugin:updater|check"] = updater_check;
    ops["plugin:updater|download_and_install"] = updater_download_and_install;
    return ops;
  }();
  return table;
}

}  // namespace

// Gives three outcomes: an error when the arguments are raw bytes, a null pointer when the key is
// absent or holds JSON null, and otherwise a pointer to the value. The pointer refers into this
// call's arguments and must not outlive them. Arguments that are not an object count as having no
// keys.
Result<const Json*> PluginCall::member(std::string_view key) const {
  if (args.raw_bytes)
    return fail(framework_errors::invalid_argument(operation, key, framework_errors::raw_bytes_reason(operation, key)));
  if (!args.json.is_object()) return nullptr;
  auto it = args.json.find(key);
  if (it == args.json.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string> PluginCall::text(std::string_view key) const {
  auto value = TRY(optional_text(key));
  if (!value)
    return fail(framework_errors::invalid_argument(operation, key, framework_errors::missing_key_reason(operation, key)));
  return *value;
}

// Only an absent or null value gives the empty optional; a value of another type is still an
// error, so a mistyped argument is not mistaken for one left out.
Result<std::optional<std::string>> PluginCall::optional_text(std::string_view key) const {
  const Json* value = TRY(member(key));
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return fail(framework_errors::invalid_argument(operation, key, type_reason(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

Result<double> PluginCall::number(std::string_view key) const {
  const Json* value = TRY(member(key));
  if (!value)
    return fail(framework_errors::invalid_argument(operation, key, framework_errors::missing_key_reason(operation, key)));
  // Integers pass as well, so both 800 and 800.5 are accepted and returned as double.
  if (!value->is_number()) return fail(framework_errors::invalid_argument(operation, key, type_reason(*value, "a number")));
  return value->get<double>();
}

Result<int64_t> PluginCall::integer(std::string_view key) const {
  const Json* value = TRY(member(key));
  if (!value)
    return fail(framework_errors::invalid_argument(operation, key, framework_errors::missing_key_reason(operation, key)));
  // Fractions are refused instead of being cut off: 3 passes, 3.5 does not.
  if (!value->is_number_integer())
    return fail(framework_errors::invalid_argument(operation, key, type_reason(*value, "an integer")));
  return value->get<int64_t>();
}

// Turns a channel argument into a function that sends messages to the page. The argument must be
// an object with the one member "__channel" holding an integer; an extra member makes it invalid.
// For {"__channel": 7}, sending "x" dispatches {"channel": 7, "message": "x"}. The function holds
// the host by reference, so the host must outlive it.
Result<std::function<void(Json)>> PluginCall::channel(std::string_view key) const {
  const Json* value = TRY(member(key));
  if (!value)
    return fail(framework_errors::invalid_argument(operation, key, framework_errors::missing_key_reason(operation, key)));
  const Json* id = value->is_object() && value->size() == 1 && value->contains("__channel") ? &value->at("__channel") : nullptr;
  if (!id || !id->is_number_integer())
    return fail(framework_errors::invalid_argument(operation, key, "expected a channel"));
  // Messages go through the main queue, the same as the call's reply, so they arrive in order and before it;
  // a reloaded page or a new window of the same label does not get them.
  return std::function<void(Json)>([&host = host, label = window.label(), serial = window.serial,
                                    document = window.document, channel = id->get<int64_t>()](Json message) {
    // The script is built on the calling thread, which may be a pool thread; the window and its
    // outbox are touched only in the posted part.
    std::string script = dispatch_script("elvora:channel", json_dump(Json{{"channel", channel}, {"message", std::move(message)}}));
    host.post_to_main([&host, label, serial, document, script = std::move(script)]() mutable {
      // The window is looked up again because it may have closed since the call. Label, serial and
      // document must all still match.
      AppWindow* target = host.find_window(label);
      if (!target || target->serial != serial || target->document != document) return;
      target->outbox->send_script(std::move(script));
    });
  });
}

// Checks permission before looking the name up, so an operation the window may not use gets the
// same refusal whether or not it exists.
void call_plugin(GtkHost& host, AppWindow& window, const std::string& operation, CommandArgs args, Responder respond) {
  if (!config::admit_operation(operation, window.label()))
    return respond(fail(framework_errors::operation_not_allowed(operation, window.label())));
  auto found = operations().find(operation);
  if (found == operations().end()) return respond(fail(framework_errors::operation_not_found(operation)));
  // The responder is copied into the call, not moved, because the catch below still needs it.
  // Handlers get this local object by reference, so work that continues after they return must
  // take copies.
  PluginCall call{host, window, operation, std::move(args), respond};
  try {
    // Only exceptions thrown before the handler returns become a reply here; a job it queued on
    // the pool runs outside this try.
    found->second(call);
  } catch (const std::exception& error) {
    respond(fail(fmt::format("{} failed: {}", operation, error.what())));
  }
}

}  // namespace gtk_host
