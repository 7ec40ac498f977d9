#pragma once
// The global shortcut that toggles the capture window: its text rules, its registration and its setting.
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded.h"
#include "core/json.h"
#include "platform/host.h"
#include "storage/sqlite.h"

struct CaptureShortcutStatus {
  std::string shortcut;
  bool registered = false;
  std::optional<std::string> error;
};
[[nodiscard]] Json to_json(const CaptureShortcutStatus& status);

using ActiveCaptureShortcut = Guarded<std::optional<std::string>>;

// The stored setting, normalised, or the default when missing, unreadable or invalid. Never fails.
[[nodiscard]] std::string read_capture_shortcut_setting(Host& host, Guarded<Database>& db);

// Makes `text` the capture shortcut in place of the previous one. Never fails: failures are in the status.
CaptureShortcutStatus register_capture_shortcut(Host& host, ActiveCaptureShortcut& active, std::string_view text);

[[nodiscard]] Result<CaptureShortcutStatus> get_capture_shortcut(Host& host, Guarded<Database>& db,
                                                                 ActiveCaptureShortcut& active);
[[nodiscard]] Result<CaptureShortcutStatus> set_capture_shortcut(Host& host, Guarded<Database>& db,
                                                                 ActiveCaptureShortcut& active, std::string_view text);

// For the tests of capture_shortcut.cpp only.
namespace detail {

// Normalises a shortcut text ("ctrl + shift + i" -> "Ctrl+Shift+I") or answers why it is refused.
[[nodiscard]] Result<std::string> parse_capture_shortcut(Host& host, std::string_view text);

}  // namespace detail
