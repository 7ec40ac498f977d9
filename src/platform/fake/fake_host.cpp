/*
 * Keeps an in-memory model of windows, print dialogs, shortcuts and browser tiles, and logs
 * operations as text for a test to check. Most operations go through record(), which writes the
 * log entry and decides from `failing` whether the call is refused. Posted functions and timers
 * are only queued until the test calls run_posted() or run_timers(). Tile results pass through
 * answer_with(), which delivers, keeps or drops them as `answer` says. The methods take mutex_ for
 * the logs, queues and tiles and release it before they run a callback; they use the window,
 * dialog and shortcut maps without it.
 */
#include "platform/fake/fake_host.h"

#include <fmt/format.h>

#include <fstream>

// Logs before it looks at `failing`, so a refused call is still in the log, for example as
// "window_show:main". It takes mutex_, which is not recursive: a caller must not hold it already.
Status FakeHost::record(std::string_view operation, std::string_view argument) {
  std::lock_guard<std::mutex> held(mutex_);
  calls_.push_back(std::string(operation) + ":" + std::string(argument));
  if (failing.contains(operation)) return fail(std::string(operation) + " failed");
  return {};
}

// Events have their own log, apart from calls_, and `failing` has no effect on them.
void FakeHost::emit(std::string_view event, const Json& payload) {
  std::lock_guard<std::mutex> held(mutex_);
  events_.push_back({std::string(event), payload});
}

void FakeHost::post_to_main(std::function<void()> fn) {
  std::lock_guard<std::mutex> held(mutex_);
  posted_.push_back(std::move(fn));
}

// Takes the whole queue with one swap and runs it without the lock, because a posted function may
// call post_to_main(), which locks mutex_. It repeats until a pass finds the queue empty: if A
// posts B, B runs in the second pass of the same call.
void FakeHost::run_posted() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> held(mutex_);
      batch.swap(posted_);
    }
    if (batch.empty()) return;
    for (auto& fn : batch) fn();
  }
}

// Unlike post_to_main(), this is logged, by its delay: 250 ms gives "post_to_main_after:250".
void FakeHost::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard<std::mutex> held(mutex_);
  calls_.push_back("post_to_main_after:" + std::to_string(delay.count()));
  timers_.push_back({delay, std::move(fn)});
}

// Picks timers whose delay is exactly equal, not those that would have elapsed: with 50 ms and 100
// ms pending, a call with 100 leaves the 50. The due ones leave the list before any of them runs,
// so a timer that sets itself again with the same delay waits for the next call and is not counted
// in this one.
size_t FakeHost::run_timers(std::chrono::milliseconds delay) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> held(mutex_);
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->delay == delay) {
        due.push_back(std::move(it->fn));
        // erase() gives the iterator of the following timer, so only the other branch may advance.
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& fn : due) fn();
  return due.size();
}

// Gives one delay per timer in the order they were set, repeats included, and leaves the timers
// pending.
std::vector<std::chrono::milliseconds> FakeHost::pending_timers() {
  std::lock_guard<std::mutex> held(mutex_);
  std::vector<std::chrono::milliseconds> out;
  for (const Timer& timer : timers_) out.push_back(timer.delay);
  return out;
}

// Answered straight from the map: neither this nor window_id() is logged or can be made to fail.
bool FakeHost::window_exists(std::string_view label) { return windows.contains(label); }

std::optional<uint64_t> FakeHost::window_id(std::string_view label) {
  auto it = windows.find(label);
  if (it == windows.end()) return std::nullopt;
  return it->second.id;
}

// The `failing` check comes before the check for a taken label; either refusal leaves both
// collections as they were. Ids start at 1, are shared with the print dialogs and are not reused
// after a window is destroyed.
Status FakeHost::window_create(const host::WindowSpec& spec) {
  TRY(record("window_create", spec.label));
  if (windows.contains(spec.label)) return fail("a window with label `" + spec.label + "` already exists");
  created_windows.push_back(spec);
  windows[spec.label] = Window{.visible = true, .minimized = false, .focused = true, .id = next_window_id_++};
  return {};
}

Result<uint64_t> FakeHost::print_dialog_create(const host::PrintDialogSpec& spec) {
  TRY(record("print_dialog_create", spec.label));
  if (windows.contains(spec.label)) return fail("a window with label `" + spec.label + "` already exists");
  uint64_t id = next_window_id_++;
  // The other fields keep their false defaults, so the dialog starts hidden until
  // print_dialog_show(). The label goes into both maps, which lets the ordinary window operations
  // work on a dialog too.
  windows[spec.label] = Window{.id = id};
  dialogs[spec.label] = spec;
  return id;
}

Status FakeHost::print_dialog_show(std::string_view label) {
  TRY(record("print_dialog_show", label));
  auto it = windows.find(label);
  // An ordinary window with this label is not enough; it must have been made by
  // print_dialog_create().
  if (it == windows.end() || !dialogs.contains(label)) return fail("Window \"" + std::string(label) + "\" does not exist.");
  it->second.visible = true;
  return {};
}

void FakeHost::announce_dialog_ready(std::string_view label) {
  auto it = dialogs.find(label);
  if (it == dialogs.end() || !it->second.on_ready) return;
  // Called through a copy: the handler may destroy its own dialog, which would erase the stored
  // function while it is running.
  auto on_ready = it->second.on_ready;
  on_ready();
}

// A label without a window still succeeds and is only logged. The flag changes only when record()
// did not refuse; showing, hiding and focusing follow the same rule.
Status FakeHost::window_unminimize(std::string_view label) {
  auto status = record("window_unminimize", label);
  if (status && windows.contains(label)) windows.find(label)->second.minimized = false;
  return status;
}

Status FakeHost::window_show(std::string_view label) {
  auto status = record("window_show", label);
  if (status && windows.contains(label)) windows.find(label)->second.visible = true;
  return status;
}

Status FakeHost::window_hide(std::string_view label) {
  auto status = record("window_hide", label);
  if (status && windows.contains(label)) windows.find(label)->second.visible = false;
  return status;
}

Status FakeHost::window_center(std::string_view label) { return record("window_center", label); }

Status FakeHost::window_set_focus(std::string_view label) {
  auto status = record("window_set_focus", label);
  if (status && windows.contains(label)) {
    // Clearing every window first leaves the named one as the only focused window. An unknown
    // label does not get here, so the focus then stays where it was.
    for (auto& [name, w] : windows) w.focused = false;
    windows.find(label)->second.focused = true;
  }
  return status;
}

// Removes the dialog entry along with the window, which frees the label for a new dialog.
// Destroying a label that has no window succeeds.
Status FakeHost::window_destroy(std::string_view label) {
  auto status = record("window_destroy", label);
  if (status) {
    if (auto it = windows.find(label); it != windows.end()) windows.erase(it);
    if (auto it = dialogs.find(label); it != dialogs.end()) dialogs.erase(it);
  }
  return status;
}

// An entry in `failing` gives an error, whereas a missing window is a plain false. The two queries
// below answer the same way.
Result<bool> FakeHost::window_is_visible(std::string_view label) {
  TRY(record("window_is_visible", label));
  auto it = windows.find(label);
  return it != windows.end() && it->second.visible;
}

Result<bool> FakeHost::window_is_minimized(std::string_view label) {
  TRY(record("window_is_minimized", label));
  auto it = windows.find(label);
  return it != windows.end() && it->second.minimized;
}

Result<bool> FakeHost::window_is_focused(std::string_view label) {
  TRY(record("window_is_focused", label));
  auto it = windows.find(label);
  return it != windows.end() && it->second.focused;
}

void FakeHost::window_force_foreground(std::string_view label) { (void)record("window_force_foreground", label); }

bool FakeHost::webview_exists(std::string_view label) { return windows.contains(label) || tile_exists(label); }

void FakeHost::webview_focus(std::string_view label) { (void)record("webview_focus", label); }

// Not logged itself, and also used by shortcut_register(), so both refuse the same keys with the
// same text.
Status FakeHost::shortcut_parse(std::string_view shortcut) {
  if (unknown_keys.contains(shortcut)) return fail("Couldn't recognize \"" + std::string(shortcut) + "\" as a valid key");
  return {};
}

// Refuses in a fixed order: `failing`, then an unknown key, then a shortcut held elsewhere. A
// refusal keeps a handler registered earlier, while a second successful registration replaces it.
Status FakeHost::shortcut_register(std::string_view shortcut, std::function<void(bool)> handler) {
  TRY(record("shortcut_register", shortcut));
  TRY(shortcut_parse(shortcut));
  if (taken_shortcuts.contains(shortcut)) return fail("The shortcut is already in use by another application.");
  shortcuts[std::string(shortcut)] = std::move(handler);
  return {};
}

// Succeeds for a shortcut that was not registered.
Status FakeHost::shortcut_unregister(std::string_view shortcut) {
  TRY(record("shortcut_unregister", shortcut));
  if (auto it = shortcuts.find(shortcut); it != shortcuts.end()) shortcuts.erase(it);
  return {};
}

bool FakeHost::shortcut_is_registered(std::string_view shortcut) { return shortcuts.contains(shortcut); }

// Runs the handler at once in the caller's thread; a shortcut that is not registered is ignored.
void FakeHost::press_shortcut(std::string_view shortcut, bool pressed) {
  if (auto it = shortcuts.find(shortcut); it != shortcuts.end()) it->second(pressed);
}

Status FakeHost::tray_create(const host::TraySpec& spec) {
  TRY(record("tray_create", spec.tooltip));
  tray = spec;
  return {};
}

Status FakeHost::open_uri(std::string_view uri) { return record("open_uri", uri); }

Status FakeHost::open_path(const std::filesystem::path& path) { return record("open_path", path.string()); }

// With no argument to note, the log entry is "clipboard_text:", colon included.
Result<std::string> FakeHost::clipboard_text() {
  TRY(record("clipboard_text", ""));
  return clipboard_text_value;
}

// Logs only the size, such as "800x600"; the image itself is kept for the test when the call is
// not refused.
Status FakeHost::clipboard_set_image(const host::RgbaImage& image) {
  TRY(record("clipboard_set_image", std::to_string(image.width) + "x" + std::to_string(image.height)));
  clipboard_image = image;
  return {};
}

// Writes the log entry itself instead of calling record(), so that the call and its request are
// stored under one lock; `failing` therefore has no effect here.
host::PdfPrintOutcome FakeHost::print_webview_to_pdf(std::string_view label, const host::PdfPageSetup& setup,
                                                     const std::filesystem::path& destination,
                                                     std::chrono::milliseconds limit) {
  PdfRequest request{std::string(label), setup, destination, limit};
  PdfPrinter printer;
  {
    std::lock_guard<std::mutex> held(mutex_);
    calls_.push_back("print_webview_to_pdf:" + request.label);
    pdf_requests.push_back(request);
    // Copied under the lock and called after its release, so the printer may use the host. When
    // set, it alone decides the outcome: the web view is not checked and no file is written here.
    printer = pdf_printer;
  }
  if (printer) return printer(request);
  // Needs mutex_ free, since webview_exists() can lock it through tile_exists().
  if (!webview_exists(label)) return {host::PdfPrintEnd::webview_missing, {}};
  std::ofstream(destination, std::ios::binary) << "%PDF-1.4\n%fake\n";
  return {host::PdfPrintEnd::printed, {}};
}

// Returns to the caller, so code after the call still runs in a test. The exit code is stored even
// if "exit_process" is in `failing`.
void FakeHost::exit_process(int code) {
  (void)record("exit_process", std::to_string(code));
  exit_code = code;
}

// Empties the log as it reads it, so the next call gives only what was recorded in between;
// calls_snapshot() leaves the log alone. The two event readers differ in the same way.
std::vector<std::string> FakeHost::take_calls() {
  std::lock_guard<std::mutex> held(mutex_);
  return std::exchange(calls_, {});
}

std::vector<FakeHost::Event> FakeHost::take_events() {
  std::lock_guard<std::mutex> held(mutex_);
  return std::exchange(events_, {});
}

std::vector<std::string> FakeHost::calls_snapshot() {
  std::lock_guard<std::mutex> held(mutex_);
  return calls_;
}

std::vector<FakeHost::Event> FakeHost::events_snapshot() {
  std::lock_guard<std::mutex> held(mutex_);
  return events_;
}

// --- browser tiles --------------------------------------------------------------------------------------

template <class F>
void FakeHost::answer_with(F answer_fn) {
  // Runs the callback in the caller's thread, before the tile operation returns. No lock may be
  // held at this point, as the callback may call the host again.
  if (answer == Answer::now) return answer_fn();
  if (answer == Answer::never) {
    std::lock_guard<std::mutex> held(mutex_);
    kept_.push_back(std::move(answer_fn));
  }
  // Answer::drop: the callback goes with `answer_fn`, uncalled.
}

bool FakeHost::tile_exists(std::string_view label) {
  std::lock_guard<std::mutex> held(mutex_);
  return tiles.contains(label);
}

// Gives one key per tile in the order of the labels, so tiles that share a profile repeat its key.
std::vector<std::string> FakeHost::tile_profile_keys() {
  std::lock_guard<std::mutex> held(mutex_);
  std::vector<std::string> keys;
  for (const auto& [label, tile] : tiles) keys.push_back(tile.spec.profile.key);
  return keys;
}

// Both kinds of refusal, `failing` and a taken label, reach the caller through `done` and add no
// tile.
void FakeHost::tile_create(host::TileSpec spec, std::function<void(Status)> done) {
  Status status = record("tile_create", spec.label);
  {
    std::lock_guard<std::mutex> held(mutex_);
    if (status && tiles.contains(spec.label)) status = fail("a webview with label `" + spec.label + "` already exists");
    if (status) {
      // Copied first, because the spec is moved into the tile in the next statement.
      std::string label = spec.label, url = spec.url;
      tiles.emplace(label, Tile{std::move(spec), url, {}});
    }
  }
  answer_with([done, status] { done(status); });
}

// Closing an unknown label reports success, since erasing a missing key does nothing.
void FakeHost::tile_close(std::string label, std::function<void(Status)> done) {
  Status status = record("tile_close", label);
  if (status) {
    std::lock_guard<std::mutex> held(mutex_);
    tiles.erase(label);
  }
  answer_with([done, status] { done(status); });
}

// There is no callback to report through, so the address changes even if record() refuses. It is
// kept apart from spec.url, which still holds the address the tile was created with.
void FakeHost::tile_navigate(std::string label, std::string url) {
  (void)record("tile_navigate", label + " " + url);
  std::lock_guard<std::mutex> held(mutex_);
  if (auto it = tiles.find(label); it != tiles.end()) it->second.url = url;
}

void FakeHost::tile_set_allow_local(std::string label, bool allow_local) {
  (void)record("tile_set_allow_local", label + (allow_local ? " true" : " false"));
  std::lock_guard<std::mutex> held(mutex_);
  if (auto it = tiles.find(label); it != tiles.end()) it->second.spec.allow_local = allow_local;
}

// For a missing tile `done` is not called at all, unlike tile_close(), which answers in that case
// too. The address is copied under the lock and delivered after its release.
void FakeHost::tile_get_url(std::string label, std::function<void(Result<std::string>)> done) {
  (void)record("tile_get_url", label);
  std::optional<std::string> url;
  {
    std::lock_guard<std::mutex> held(mutex_);
    if (auto it = tiles.find(label); it != tiles.end()) url = it->second.url;
  }
  if (url) answer_with([done, url] { done(*url); });
}

// The script is logged even when nobody waits for a result, but script_answer is asked only if
// there is both a callback and a tile.
void FakeHost::tile_run_script(std::string label, std::string script, std::function<void(std::string json)> done) {
  (void)record("tile_run_script", label + " " + script);
  if (!done || !tile_exists(label)) return;
  std::string reply = script_answer(script);
  answer_with([done, reply] { done(reply); });
}

void FakeHost::tile_devtools_call(std::string label, std::string method, std::string params,
                                  std::function<void(std::string json)> done) {
  (void)record("tile_devtools_call", label + " " + method + " " + params);
  // Some labels are answered without a tile: "capture" for every method, "main" only for the
  // screenshot method. Other labels without a tile get no answer.
  if (!tile_exists(label) && label != "capture" && !(label == "main" && method == "Page.captureScreenshot")) return;
  std::string reply = devtools_answer(label, method, params);
  answer_with([done, reply] { done(reply); });
}

void FakeHost::tile_snapshot(std::string label, std::function<void(Result<std::string> png)> done) {
  (void)record("tile_snapshot", label);
  if (!tile_exists(label)) return;
  Result<std::string> reply = snapshot_answer;
  answer_with([done, reply] { done(reply); });
}

// A refusal is passed to `done`, but only if the tile exists; otherwise the call is just logged.
void FakeHost::tile_clear_data(std::string label, std::function<void(Status)> done) {
  Status status = record("tile_clear_data", label);
  if (!tile_exists(label)) return;
  answer_with([done, status] { done(status); });
}

void FakeHost::tile_show_find(std::string label) { (void)record("tile_show_find", label); }
void FakeHost::tile_show_downloads(std::string label) { (void)record("tile_show_downloads", label); }

// Watchers are stored in the order they were added, for a test to call through `tiles`. For an
// unknown label the watcher is dropped.
void FakeHost::tile_watch_keys(std::string label, std::function<bool(const host::KeyPress&)> on_key) {
  (void)record("tile_watch_keys", label);
  std::lock_guard<std::mutex> held(mutex_);
  if (auto it = tiles.find(label); it != tiles.end()) it->second.key_watchers.push_back(std::move(on_key));
}

void FakeHost::tile_raise(std::string label) { (void)record("tile_raise", label); }

void FakeHost::tile_set_rounded_corners(std::string label, int radius) {
  (void)record("tile_set_rounded_corners", label + " " + std::to_string(radius));
}

// One call with each place as "label[ at x,y][ size w,h][ zoom z][ radius r][ show][ raise]", joined by "; ".
void FakeHost::tile_place_all(std::vector<host::TilePlace> places) {
  // Two places, "a" moved and raised and "b" resized, give "a at 0.5,10.5 raise; b size
  // 300.5,200.5". Only this text is kept; the stored tiles do not change.
  std::string text;
  // Writes the shortest form, "0.5", where std::to_string would give "0.500000".
  auto number = [](double value) { return fmt::format("{}", value); };
  for (const host::TilePlace& place : places) {
    if (!text.empty()) text += "; ";
    text += place.label;
    if (place.position) text += " at " + number(place.position->first) + "," + number(place.position->second);
    if (place.size) text += " size " + number(place.size->first) + "," + number(place.size->second);
    if (place.zoom) text += " zoom " + number(*place.zoom);
    if (place.corner_radius) text += " radius " + std::to_string(*place.corner_radius);
    if (place.show) text += " show";
    if (place.raise) text += " raise";
  }
  (void)record("tile_place_all", text);
}

// Calls `done` directly and not through answer_with(), so `answer` does not matter here; with
// chosen_files unset it receives nullopt.
void FakeHost::choose_files(std::string title, bool multiple,
                            std::function<void(std::optional<std::vector<std::string>>)> done) {
  (void)record("choose_files", title + (multiple ? " multiple" : " single"));
  done(chosen_files);
}
