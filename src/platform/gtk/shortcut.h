#pragma once
// The global shortcut service: X11 key grabs through keybinder in raw mode (cooked mode never fires
// Shift with a letter). Wayland offers no global grabs, so there every registration fails.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace gtk_host {

inline constexpr const char* shortcut_taken_text = "The shortcut is already in use by another application.";

class Shortcuts {
 public:
  Shortcuts() = default;
  ~Shortcuts();
  Shortcuts(const Shortcuts&) = delete;
  Shortcuts& operator=(const Shortcuts&) = delete;

  [[nodiscard]] Status parse(std::string_view shortcut) const;
  // The handler is called with `true` on every press (grabs report no release).
  [[nodiscard]] Status add(std::string_view shortcut, std::function<void(bool pressed)> handler);
  [[nodiscard]] Status remove(std::string_view shortcut);
  [[nodiscard]] bool has(std::string_view shortcut) const;

 private:
  struct Binding {
    std::string accelerator;
    std::function<void(bool)> handler;
  };
  static void on_key(const char* keystring, void* binding);
  bool initialised_ = false;
  std::map<std::string, std::unique_ptr<Binding>, std::less<>> bindings_;
};

}  // namespace gtk_host
