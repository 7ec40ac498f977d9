#include "platform/fake/fake_host.h"

Status FakeHost::record(std::string_view operation, std::string_view argument) {
  std::lock_guard<std::mutex> held(mutex_);
  calls_.push_back(std::string(operation) + ":" + std::string(argument));
  if (failing.contains(operation)) return fail(std::string(operation) + " failed");
  return {};
}

void FakeHost::emit(std::string_view event, const Json& payload) {
  std::lock_guard<std::mutex> held(mutex_);
  events_.push_back({std::string(event), payload});
}

void FakeHost::post_to_main(std::function<void()> fn) {
  std::lock_guard<std::mutex> held(mutex_);
  posted_.push_back(std::move(fn));
}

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

bool FakeHost::window_exists(std::string_view label) { return windows.contains(label); }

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
    for (auto& [name, w] : windows) w.focused = false;
    windows.find(label)->second.focused = true;
  }
  return status;
}

Status FakeHost::window_destroy(std::string_view label) {
  auto status = record("window_destroy", label);
  if (status) {
    if (auto it = windows.find(label); it != windows.end()) windows.erase(it);
  }
  return status;
}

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

bool FakeHost::webview_exists(std::string_view label) { return windows.contains(label); }

void FakeHost::webview_focus(std::string_view label) { (void)record("webview_focus", label); }

Status FakeHost::shortcut_parse(std::string_view shortcut) {
  if (unknown_keys.contains(shortcut)) return fail("Couldn't recognize \"" + std::string(shortcut) + "\" as a valid key");
  return {};
}

Status FakeHost::shortcut_register(std::string_view shortcut, std::function<void(bool)> handler) {
  TRY(record("shortcut_register", shortcut));
  TRY(shortcut_parse(shortcut));
  if (taken_shortcuts.contains(shortcut)) return fail("The shortcut is already in use by another application.");
  shortcuts[std::string(shortcut)] = std::move(handler);
  return {};
}

Status FakeHost::shortcut_unregister(std::string_view shortcut) {
  TRY(record("shortcut_unregister", shortcut));
  if (auto it = shortcuts.find(shortcut); it != shortcuts.end()) shortcuts.erase(it);
  return {};
}

bool FakeHost::shortcut_is_registered(std::string_view shortcut) { return shortcuts.contains(shortcut); }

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

Result<std::string> FakeHost::clipboard_text() {
  TRY(record("clipboard_text", ""));
  return clipboard_text_value;
}

Status FakeHost::clipboard_set_image(const host::RgbaImage& image) {
  TRY(record("clipboard_set_image", std::to_string(image.width) + "x" + std::to_string(image.height)));
  clipboard_image = image;
  return {};
}

void FakeHost::exit_process(int code) {
  (void)record("exit_process", std::to_string(code));
  exit_code = code;
}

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
