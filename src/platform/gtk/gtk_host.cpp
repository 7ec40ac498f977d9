/*
 * Owns the app windows, tiles, print dialogs, shortcuts and tray, and links the pages to the
 * program. A page's request is parsed, handed to a plugin or the command hook, and answered
 * through a responder that finds its way back by window serial and document number. Events go the
 * other way: they are posted to the main queue and then pass through a window's outbox. The window
 * tables belong to the main thread, so work from other threads goes through the queue. `start`
 * must run before windows can be created, because it makes the shared web context.
 */
#include "platform/gtk/gtk_host.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>
#include <utility>

#include "core/framework_errors.h"
#include "core/paths.h"
#include "core/process_runner.h"
#include "core/startup_trace.h"
#include "core/task_pool.h"
#include "platform/gtk/app_web_process.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/app_window_downloads.h"
#include "platform/gtk/automation.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/bridge_reply.h"
#include "platform/gtk/browser_tiles.h"
#include "platform/gtk/file_drop.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/page_outbox.h"
#include "platform/gtk/painting_mode.h"
#include "platform/gtk/plugins.h"
#include "platform/gtk/print_dialog.h"
#include "platform/gtk/schemes.h"
#include "platform/gtk/shell_open.h"
#include "platform/gtk/shortcut.h"
#include "platform/gtk/startup_timeline.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/tray_host_watch.h"
#include "platform/gtk/x11_focus.h"
#include "platform/gtk/x11_time.h"
#include "platform/main_thread_call.h"

using gtk_host::AppWindow;

namespace {

// The thread that made the host runs its main loop. It may ask between turns of the loop, when the
// loop's context is not held, so the thread itself is compared.
std::thread::id host_thread;

std::string not_found(std::string_view label) { return fmt::format("Window \"{}\" does not exist.", label); }

// A real X server time lets the window manager accept the raise as the user's own request.
guint32 present_time(GtkWidget* toplevel) {
  // The GDK window that server_time needs exists only once the widget is realized, which may not
  // have happened for a window that was never shown.
  gtk_widget_realize(toplevel);
  return gtk_host::server_time(gtk_widget_get_window(toplevel));
}

}  // namespace

// The print dialogs are built on *queue_, so the queue must be initialised before them; the
// declaration order of the members decides that, not the order of this list. The host must be made
// on the thread that will run the main loop, since that thread is recorded here for later
// comparison.
GtkHost::GtkHost(const config::EmbeddedAssets& assets, bool automation)
    : assets_(assets),
      automation_(automation),
      queue_(std::make_unique<gtk_host::MainQueue>()),
      print_dialogs_(std::make_unique<gtk_host::PrintDialogs>(*queue_)),
      shortcuts_(std::make_unique<gtk_host::Shortcuts>()),
      tiles_(std::make_unique<gtk_host::TileLayer>(*this)) {
  host_thread = std::this_thread::get_id();
}

// The timer carries a bare pointer to the host and is removed first. Signal handlers are
// disconnected before their widgets are destroyed, so that the destruction runs no handler that
// carries the host or the window as its data while this loop walks windows_. The web context is
// released after the windows that were made with it.
GtkHost::~GtkHost() {
  if (secondary_timer_) g_source_remove(secondary_timer_);
  tiles_.reset();
  print_dialogs_.reset();
  for (auto& [label, window] : windows_) {
    g_signal_handlers_disconnect_by_data(window->view, this);
    g_signal_handlers_disconnect_by_data(window->window, window.get());
    if (window->offscreen) gtk_widget_destroy(window->offscreen);
    gtk_widget_destroy(window->window);
  }
  windows_.clear();
  tray_.reset();
  tray_host_.reset();
  if (context_) g_object_unref(context_);
}

// context_ doubles as the mark that the host has started, so a second call fails before it touches
// the hooks or arguments. The web context is set up with its modules, schemes and download
// handling before the first window is created, because the pages rely on them from their first
// load.
Status GtkHost::start(HostHooks hooks, std::vector<std::string> argv) {
  if (context_) return fail("The host has already started.");
  hooks_ = std::move(hooks);
  argv_ = std::move(argv);
  // The app's pages keep cookies and local storage in the program's own persistent profile.
  const std::string data = (paths::app_local_data_dir() / "webview-data").string();
  const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / config::identifier / "webview-data").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  gtk_host::choose_painting_mode();  // before the first web process, which inherits it
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The web context holds its own reference to the manager, so the one from its creation is given
  // back.
  g_object_unref(manager);
  bridge_in_module_ = gtk_host::install_app_web_process_modules(context_);
  gtk_host::register_schemes(context_, *this);
  gtk_host::handle_app_downloads(*this, context_);
  if (automation_) gtk_host::enable_automation(context_, *this);
  startup_mark("web context ready");
  // The other windows' pages share the main page's web process.
  for (const config::WindowConfig& config : config::windows()) {
    // Looked up anew on each pass: it is null until the main window is in the table. A window
    // configured ahead of "main" therefore gets no related view and does not share its web
    // process.
    AppWindow* main = find_window("main");
    windows_.emplace(config.label, gtk_host::create_app_window(*this, config, context_, next_serial_++, config.label == "main",
                                                               main ? main->view : nullptr));
  }
  if (AppWindow* main = find_window("main")) {
    g_signal_connect(main->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
      auto* host = static_cast<GtkHost*>(self);
      // Only a finished load counts, and a timer that is already running is left alone, so a
      // second finished load does not start another one.
      if (event != WEBKIT_LOAD_FINISHED || host->secondary_timer_) return;
      host->secondary_timer_ = g_timeout_add(secondary_load_delay_ms, +[](gpointer self) -> gboolean {
        auto* host = static_cast<GtkHost*>(self);
        // Cleared before the call, because load_secondary_pages removes any timer still noted
        // here, and this source is the one now running; returning G_SOURCE_REMOVE ends it.
        host->secondary_timer_ = 0;
        host->load_secondary_pages();
        return G_SOURCE_REMOVE;
      }, host);
    }), this);
  } else {
    // Without a main window there is no finished load to wait for, so the pages load at once.
    load_secondary_pages();
  }
  startup_mark("windows created");
  return {};
}

AppWindow* GtkHost::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// App windows come before tiles when both know the label. The check of tiles_ covers calls that
// arrive while the destructor is taking the tile layer down, when the pointer is already null.
WebKitWebView* GtkHost::webview(std::string_view label) {
  if (AppWindow* window = find_window(label)) return window->view;
  gtk_host::TileView* tile = tiles_ ? tiles_->find(label) : nullptr;
  return tile ? tile->view : nullptr;
}

// Gives a copy of the pointers, so a caller's loop holds no iterator into windows_. The pointers
// are borrowed and should not be kept beyond the current turn of the main loop.
std::vector<AppWindow*> GtkHost::app_windows() {
  std::vector<AppWindow*> out;
  for (auto& [label, window] : windows_) out.push_back(window.get());
  return out;
}

void GtkHost::forget_window(AppWindow& window) {
  auto it = windows_.find(window.label());
  // The address is compared as well as the label: if a new window has taken the label since, its
  // entry must stay.
  if (it == windows_.end() || it->second.get() != &window) return;
  // Ownership moves out before the entry is erased, so `window` stays valid for the rest of the
  // method. It is shared so that the closure posted at the end can hold it too.
  std::shared_ptr<AppWindow> owned(std::move(it->second));
  windows_.erase(it);
  // Nothing of the page may reach the window any more; its memory goes once GTK is done destroying.
  owned->file_drop.reset();
  g_signal_handlers_disconnect_by_data(owned->view, owned.get());
  g_signal_handlers_disconnect_by_data(owned->content, owned.get());
  if (owned->offscreen) {
    gtk_widget_destroy(owned->offscreen);
    owned->offscreen = nullptr;
  }
  // The closure does nothing itself; its capture is the last reference and keeps the window alive
  // until the queue lets go of it.
  queue_->post([owned] {});
}

// --- the bridge -----------------------------------------------------------------------------------

void GtkHost::refuse_oversized_request(AppWindow& window, std::string_view head, gtk_host::BridgeReply reply) {
  refuse_request(window, gtk_host::oversized_request(head), std::move(reply));
}

void GtkHost::refuse_request(AppWindow& window, const gtk_host::BridgeRejection& rejected, gtk_host::BridgeReply reply) {
  // A refusal with no id is answered all the same, but no caller can match it: the log keeps it.
  if (rejected.id.is_null()) fmt::print(stderr, "[bridge] {} (window {}, no readable id)\n", rejected.error, window.label());
  make_responder(window, rejected.id, std::move(reply))(fail(rejected.error));
}

// Each path ends in an answer or in a handler that holds the responder. Names that begin with
// "plugin:" go to the plugins, and other names go to the command hook, or are answered as not
// found when no hook is set.
void GtkHost::handle_bridge_request(AppWindow& window, std::string_view text, gtk_host::BridgeReply reply) {
  auto parsed = gtk_host::parse_bridge_request(text);
  if (auto* rejected = std::get_if<gtk_host::BridgeRejection>(&parsed)) {
    refuse_request(window, *rejected, std::move(reply));
    return;
  }
  auto& request = std::get<gtk_host::BridgeRequest>(parsed);
  if (startup_trace_enabled()) startup_mark(fmt::format("request {} {} {}", window.label(), request.id.dump(), request.cmd));
  // Handlers get copies of this responder, which may answer later from elsewhere; this copy stays
  // usable for the catch below.
  Responder respond = make_responder(window, request.id, std::move(reply));
  try {
    if (request.cmd.starts_with("plugin:")) {
      gtk_host::call_plugin(*this, window, request.cmd, std::move(request.args), respond);
    } else if (hooks_.on_command) {
      hooks_.on_command(window.label(), request.cmd, std::move(request.args), respond);
    } else {
      respond(fail(framework_errors::command_not_found(request.cmd)));
    }
  } catch (const std::exception& error) {
    // Covers only what is thrown before the handler returns. If the handler had already answered,
    // this second answer is dropped by the responder.
    respond(fail(fmt::format("Command {} failed: {}", request.cmd, error.what())));
  }
}

// The responder keeps the window's serial and document number instead of a pointer, because the
// window may be closed or its page reloaded before the answer comes. It does keep `this`, so the
// host must outlive the responders that may still be called.
Responder GtkHost::make_responder(const AppWindow& window, Json id, gtk_host::BridgeReply reply) {
  // Shared by the responder's copies: the first answer takes the reply, later ones find it gone.
  struct Pending {
    std::atomic<bool> answered{false};
    gtk_host::BridgeReply reply;
  };
  auto pending = std::make_shared<Pending>();
  pending->reply = std::move(reply);
  return [this, serial = window.serial, document = window.document, id = std::move(id), pending](Result<Json> result) {
    // The exchange is atomic: of two threads that answer at the same moment, one reads false and
    // goes on, and the other reads true and returns.
    if (pending->answered.exchange(true)) return;
    // The text is built on the thread that answers, so the main thread is left with only the
    // delivery.
    std::string text = gtk_host::reply_text(id, result);
    // A reply given at once on the main thread goes out at once; any other waits its turn in the queue.
    queue_->run_or_post([this, serial, document, id, pending, text = std::move(text)]() mutable {
      deliver(serial, document, id, pending->reply, std::move(text));
    });
  };
}

// The document is checked twice: here, and again when the outbox reaches this reply, since the
// page may change while earlier items wait. For example, a request from document 3 is dropped if
// the window is at document 4 by either moment.
void GtkHost::deliver(uint64_t serial, uint64_t document, const Json& id, gtk_host::BridgeReply& reply,
                      std::string text) {
  AppWindow* window = find_window_by_serial(serial);
  if (startup_trace_enabled() && window) startup_mark(fmt::format("reply {} {}", window->label(), id.dump()));
  // A reply belongs to the document that asked; a reloaded or replaced page does not get it. It goes
  // after whatever still waits for that page, so that it overtakes no event.
  if (!window || window->document != document) {
    // Emptied now, because copies of the responder may keep the shared state alive long after
    // this.
    reply = {};
    return;
  }
  window->outbox->then([this, serial, document, reply = std::move(reply), text = std::move(text)]() mutable {
    // The window is found again by serial, as the pointer above may be stale by the time the
    // outbox runs this.
    AppWindow* current = find_window_by_serial(serial);
    if (current && current->document == document) reply.send(std::move(text));
  });
}

// A label can be used again after its window is gone, but serials come from a counter that only
// rises, so an old serial does not match a newer window with the same label.
AppWindow* GtkHost::find_window_by_serial(uint64_t serial) {
  for (auto& [label, window] : windows_)
    if (window->serial == serial) return window.get();
  return nullptr;
}

void GtkHost::emit(std::string_view event, const Json& payload) { emit_text(event, json_dump(payload)); }

// Takes the payload as JSON text that is already serialised. Both routes put off the choice of
// windows until the queue runs, so a window that starts to listen before then still gets the
// event.
void GtkHost::emit_text(std::string_view event, const std::string& payload_text) {
  // A page ignores an event it does not listen for, so only the windows whose document listens get it;
  // that is decided when it runs, on the main thread, which owns the listener tables.
  // The event's text is the head, the payload and "}"; it may travel as an argument when both parts may.
  const std::string head = gtk_host::event_text_head(event);
  // If either part cannot travel as an argument, the whole event goes as a script, and each
  // listening window gets its own copy.
  if (!gtk_host::travels_as_argument(head) || !gtk_host::travels_as_argument(payload_text)) {
    std::string script = gtk_host::dispatch_script("elvora:event", gtk_host::event_text_around(event, payload_text));
    queue_->post([this, name = std::string(event), script = std::move(script)] {
      for (AppWindow* window : app_windows())
        if (window->listeners.listens(name)) window->outbox->send_script(script);
    });
    return;
  }
  // Events of one name emitted in a row reach the main loop as one text; each window's outbox sends
  // them on as batches of function arguments, so that the page parses no script text per event.
  static constexpr char tail[] = {'}', gtk_host::batch_separator};
  // Each event adds its head, its payload and the two bytes of `tail`, whose size is given because
  // it has no closing NUL. Two events of one name with payloads 1 and 2 thus give head, 1, brace,
  // separator, head, 2, brace, separator in one batch.
  queue_->post_batched(event, {head, payload_text, {tail, sizeof tail}},
                       [this](std::string_view name, const std::string& batch) {
                         for (AppWindow* window : app_windows())
                           if (window->listeners.listens(name)) window->outbox->send_events(batch);
                       });
}

// Sends to one window by label and, unlike `emit`, does not ask its listener table. The label is
// looked up when the queue runs, so an event for a window that is gone by then is dropped
// silently.
void GtkHost::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::string script = gtk_host::dispatch_script("elvora:event", gtk_host::event_text(event, payload));
  queue_->post([this, label = std::string(label), script = std::move(script)]() mutable {
    if (AppWindow* window = find_window(label)) window->outbox->send_script(std::move(script));
  });
}

void GtkHost::post_to_main(std::function<void()> fn) { queue_->post(std::move(fn)); }

// Runs `fn` once from the main loop. The function is boxed on the heap because GLib passes a plain
// pointer; the destroy callback frees the box after the run, or when the source is removed without
// running.
void GtkHost::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  using Boxed = std::function<void()>;
  auto run = [](gpointer data) -> gboolean {
    // An exception must not unwind through GLib's C frames, so it is caught and reported here.
    try {
      (*static_cast<Boxed*>(data))();
    } catch (...) {
      report_uncaught("timer", std::current_exception());
    }
    return G_SOURCE_REMOVE;
  };
  // GLib takes an unsigned 32-bit interval: a delay of -5 ms becomes 0, and anything above
  // 4294967295 ms is held at that limit.
  auto interval = static_cast<guint>(std::clamp<int64_t>(delay.count(), 0, G_MAXUINT));
  g_timeout_add_full(G_PRIORITY_DEFAULT, interval, run, new Boxed(std::move(fn)),
                     [](gpointer data) { delete static_cast<Boxed*>(data); });
}

// --- windows --------------------------------------------------------------------------------------

void GtkHost::load_secondary_pages() {
  // Ends the wait for the main page: with the "load-changed" handler gone, a later reload of that
  // page does not start the timer again. Calls come from the timer, from window_show, or from
  // `start` when there is no main window.
  if (AppWindow* main = find_window("main")) g_signal_handlers_disconnect_by_data(main->view, this);
  // The exchange sets the id to zero as it reads it, so the same source is not removed twice on
  // the next call.
  if (secondary_timer_) g_source_remove(std::exchange(secondary_timer_, 0));
  for (AppWindow* window : app_windows()) gtk_host::load_page(*window);
}

namespace {

bool on_main_thread() { return std::this_thread::get_id() == host_thread; }

// The window tables belong to the main thread: a question from another thread is answered there.
constexpr std::chrono::seconds table_question_limit{10};

}  // namespace

// From another thread the method calls itself on the main thread and waits up to ten seconds.
// Without an answer the result is false, so there false can also mean that the question was not
// answered in time. The label is copied, so that the closure does not depend on the caller's
// buffer.
bool GtkHost::window_exists(std::string_view label) {
  if (!on_main_thread())
    return call_on_main(*this, [this, label = std::string(label)] { return window_exists(label); }, table_question_limit)
        .value_or(false);
  return find_window(label) || print_dialogs_->find(label);
}

// Reads the tables directly, with no hop between threads, so it is for the main thread only.
// Windows and print dialogs draw their serials from one counter, so an id stands for one or the
// other.
std::optional<uint64_t> GtkHost::window_id(std::string_view label) {
  if (AppWindow* window = find_window(label)) return window->serial;
  if (gtk_host::PrintDialog* dialog = print_dialogs_->find(label)) return dialog->serial;
  return std::nullopt;
}

Status GtkHost::window_create(const host::WindowSpec& spec) {
  // Print dialogs count here too, as the two kinds share one set of labels.
  if (window_exists(spec.label)) return fail(fmt::format("a window with label `{}` already exists", spec.label));
  config::WindowConfig config{.label = spec.label, .page = spec.page, .title = spec.title, .width = spec.width,
                              .height = spec.height, .min_width = spec.min_width, .min_height = spec.min_height,
                              .max_size = std::nullopt, .center = true, .visible = true, .decorations = true,
                              .transparent = false, .shadow = true, .native_file_drop = false};
  auto window = gtk_host::create_app_window(*this, config, context_, next_serial_++, true);
  // The reference is to the window itself, not to its owning pointer, so it stays valid when that
  // pointer moves into the table.
  AppWindow& made = *window;
  windows_.emplace(spec.label, std::move(window));
  // The window is already in the table, so that whatever showing it sets off can find it by label.
  // Presenting comes after showing, and the page then takes the keyboard focus.
  gtk_host::reveal(made);
  gtk_widget_show(made.window);
  gtk_window_present_with_time(GTK_WINDOW(made.window), present_time(made.window));
  gtk_widget_grab_focus(GTK_WIDGET(made.view));
  return {};
}

// The new dialog is tied to its parent only if that window exists and has been revealed; otherwise
// it opens without a parent and does not fail.
Result<uint64_t> GtkHost::print_dialog_create(const host::PrintDialogSpec& spec) {
  if (find_window(spec.label) || print_dialogs_->find(spec.label))
    return fail(fmt::format("a window with label `{}` already exists", spec.label));
  GtkWindow* parent = nullptr;
  if (AppWindow* window = find_window(spec.transient_for); window && window->revealed())
    parent = GTK_WINDOW(window->window);
  // The serial is used up only on success: with next_serial_ at 7, a failed `open` leaves it at 7,
  // while a good one returns 7 and moves it to 8.
  TRY(print_dialogs_->open(spec, next_serial_, parent));
  return next_serial_++;
}

Status GtkHost::print_dialog_show(std::string_view label) {
  if (!print_dialogs_->show(label)) return fail(not_found(label));
  return {};
}

Status GtkHost::window_unminimize(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  gtk_window_deiconify(GTK_WINDOW(window->window));
  return {};
}

Status GtkHost::window_show(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  gtk_host::reveal(*window);
  gtk_widget_show(window->window);
  if (startup_trace_enabled()) gtk_host::trace_first_frames(*window);
  // Once a window is shown there is no more reason to hold the other pages back, so any wait for
  // the main page or its timer is cut short.
  load_secondary_pages();
  return {};
}

Status GtkHost::window_hide(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  gtk_widget_hide(window->window);
  return {};
}

Status GtkHost::window_center(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  gtk_host::center_window(*window);
  return {};
}

Status GtkHost::window_set_focus(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  // Presenting a hidden window would show it; focus only means something for a visible one.
  if (gtk_widget_get_visible(window->window))
    gtk_window_present_with_time(GTK_WINDOW(window->window), present_time(window->window));
  return {};
}

// Print dialogs are tried first. For an app window only the GTK widget is destroyed here; its
// table entry is erased in forget_window.
Status GtkHost::window_destroy(std::string_view label) {
  if (print_dialogs_->destroy(label)) return {};
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  gtk_widget_destroy(window->window);
  return {};
}

Result<bool> GtkHost::window_is_visible(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  return static_cast<bool>(gtk_widget_get_visible(window->window));
}

Result<bool> GtkHost::window_is_minimized(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  // Read from the state kept on the AppWindow instead of asking GTK.
  return window->minimized;
}

Result<bool> GtkHost::window_is_focused(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return fail(not_found(label));
  return gtk_host::holds_keyboard_focus(window->window);
}

// Unlike window_set_focus, this also brings up a hidden or minimized window: it is shown and
// restored before it is presented. An unknown label is ignored, as there is no status to return.
void GtkHost::window_force_foreground(std::string_view label) {
  AppWindow* window = find_window(label);
  if (!window) return;
  gtk_host::reveal(*window);
  gtk_widget_show(window->window);
  gtk_window_deiconify(GTK_WINDOW(window->window));
  gtk_window_present_with_time(GTK_WINDOW(window->window), present_time(window->window));
}

// Only app windows count: a tile gives false here although `webview` finds it, and so does a print
// dialog. Other threads are served as in window_exists, with false when no answer comes in time.
bool GtkHost::webview_exists(std::string_view label) {
  if (!on_main_thread())
    return call_on_main(*this, [this, label = std::string(label)] { return webview_exists(label); }, table_question_limit)
        .value_or(false);
  return find_window(label) != nullptr;
}

void GtkHost::webview_focus(std::string_view label) {
  if (AppWindow* window = find_window(label)) gtk_widget_grab_focus(GTK_WIDGET(window->view));
}

// --- desktop services -----------------------------------------------------------------------------

Status GtkHost::shortcut_parse(std::string_view shortcut) { return shortcuts_->parse(shortcut); }

Status GtkHost::shortcut_register(std::string_view shortcut, std::function<void(bool pressed)> handler) {
  return shortcuts_->add(shortcut, std::move(handler));
}

Status GtkHost::shortcut_unregister(std::string_view shortcut) { return shortcuts_->remove(shortcut); }

bool GtkHost::shortcut_is_registered(std::string_view shortcut) { return shortcuts_->has(shortcut); }

// The new tray is made before the old one is replaced, so a failure leaves the old one in place.
// The watch for a tray host is made once and outlives later changes of the tray.
Status GtkHost::tray_create(const host::TraySpec& spec) {
  tray_ = TRY(gtk_host::Tray::create(spec));
  if (!tray_host_) tray_host_ = std::make_unique<gtk_host::TrayHostWatch>();
  return {};
}

// False until a first tray has been created, since the watch starts only then.
bool GtkHost::tray_host_present() { return tray_host_ && tray_host_->host_present(); }

Status GtkHost::open_uri(std::string_view uri) { return gtk_host::launch_default_for_uri(std::string(uri)); }

Status GtkHost::open_path(const std::filesystem::path& path) {
  // GFile does the escaping that a URI needs, so a space in the path becomes %20.
  gtk_host::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  gtk_host::GCharPtr uri(g_file_get_uri(file.get()));
  return gtk_host::launch_default_for_uri(uri.get());
}

// The size check keeps the pixbuf from reading past the pixels: a 2 x 3 image must hold exactly 24
// bytes. Widening the width to size_t first makes the product run in that type.
Status GtkHost::clipboard_set_image(const host::RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height * 4)
    return fail("The image must hold width x height RGBA pixels.");
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the caller's image.
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  // The arguments after the colour space say that there is an alpha channel and 8 bits per sample;
  // the last one is the row length in bytes, 8 for a width of 2.
  gtk_host::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                                   static_cast<int>(image.width),
                                                                   static_cast<int>(image.height),
                                                                   static_cast<int>(image.width * 4)));
  // The pixbuf holds its own reference to the bytes.
  g_bytes_unref(bytes);
  if (!pixbuf) return fail("Failed to build the image for the clipboard.");
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf.get());
  return {};
}

// Other callbacks can run during the wait and may even close windows, so a caller should look up
// its windows again afterwards.
Result<std::string> GtkHost::clipboard_text() {
  // The owner answers while this waits in a nested main loop; no text gives "".
  gtk_host::GCharPtr text(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
  return std::string(text ? text.get() : "");
}

// Does not return. _exit runs no destructors or exit handlers and flushes no stream, so the child
// processes are ended and the output is flushed by hand first.
void GtkHost::exit_process(int code) {
  end_child_processes();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
