#pragma once
// The desktop host as the rest of the program sees it: windows and web views by label, events, the main
// loop, tray, global shortcut, shell open, clipboard and process exit. src/platform/gtk implements it on
// GTK 3 and WebKitGTK; src/platform/fake records calls for tests. Nothing else includes GTK or WebKit.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace host {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

struct TrayItem {
  std::string id;  // empty for a separator
  std::string text;
};

struct TraySpec {
  std::string tooltip;
  std::vector<TrayItem> items;  // in menu order
  std::function<void(const std::string& id)> on_menu;
  std::function<void()> on_left_click;  // a released left click on the icon
  RgbaImage icon;                        // empty: the icon theme's icon named after the program
};

}  // namespace host

class Host {
 public:
  virtual ~Host() = default;

  // Broadcast to the web view of every app window (never browser tiles). Posted to the main loop; never
  // waits for it, so it is safe while holding any lock. Failures are dropped.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Runs `fn` on the main thread later.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // Windows by label: "main", "capture", "print-preview", "print-host".
  virtual bool window_exists(std::string_view label) = 0;
  virtual Status window_unminimize(std::string_view label) = 0;
  virtual Status window_show(std::string_view label) = 0;
  virtual Status window_hide(std::string_view label) = 0;
  virtual Status window_center(std::string_view label) = 0;
  virtual Status window_set_focus(std::string_view label) = 0;
  virtual Status window_destroy(std::string_view label) = 0;
  virtual Result<bool> window_is_visible(std::string_view label) = 0;
  virtual Result<bool> window_is_minimized(std::string_view label) = 0;
  virtual Result<bool> window_is_focused(std::string_view label) = 0;
  // Brings the window above other applications' windows and gives it the input focus.
  virtual void window_force_foreground(std::string_view label) = 0;
  virtual bool webview_exists(std::string_view label) = 0;
  // Moves the keyboard focus into the web view.
  virtual void webview_focus(std::string_view label) = 0;

  // Global shortcut service. Texts are in the normalised form ("Ctrl+Shift+I").
  virtual Status shortcut_parse(std::string_view shortcut) = 0;
  virtual Status shortcut_register(std::string_view shortcut, std::function<void(bool pressed)> handler) = 0;
  virtual Status shortcut_unregister(std::string_view shortcut) = 0;
  virtual bool shortcut_is_registered(std::string_view shortcut) = 0;

  virtual Status tray_create(const host::TraySpec& spec) = 0;

  // Opens an address or a local file with the system's default program, without a shell.
  virtual Status open_uri(std::string_view uri) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;

  virtual Status clipboard_set_image(const host::RgbaImage& image) = 0;
  // The clipboard's text, or "" when it holds none. On the main thread.
  virtual Result<std::string> clipboard_text() = 0;

  // Ends the process at once with the code. The fake records it and returns.
  virtual void exit_process(int code) = 0;
};
