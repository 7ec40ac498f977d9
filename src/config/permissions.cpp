/*
 * Holds the fixed table of framework operations that web views may call, and answers lookups
 * against it. Anything not listed is refused, so granting an operation to another web view takes a
 * row of its own. A row may also carry a scope number, which the lookup passes on to the caller
 * without interpreting it.
 */
#include "config/permissions.h"

namespace config {

// The entries hold string views, which stay valid because they refer to string literals. Each
// operation and label pair occurs once, so row order does not affect the answer.
const std::vector<PermissionEntry>& detail::permission_table() {
  static const std::vector<PermissionEntry> table = {
      {"plugin:app|version", "main", {}},
      {"plugin:dialog|open", "main", {}},
      {"plugin:dialog|save", "main", {}},
      {"plugin:dialog|save", "print-preview", {}},
      {"plugin:event|listen", "capture", {}},
      {"plugin:event|listen", "main", {}},
      {"plugin:event|listen", "print-preview", {}},
      {"plugin:event|unlisten", "capture", {}},
      {"plugin:event|unlisten", "main", {}},
      {"plugin:event|unlisten", "print-preview", {}},
      {"plugin:fs|read_file", "main", {}},
      {"plugin:credentials|delete", "main", {}},
      {"plugin:credentials|get", "main", {}},
      {"plugin:credentials|set", "main", {}},
      {"plugin:process|restart", "main", {}},
      {"plugin:shell|open", "main", 1},
      {"plugin:updater|check", "main", {}},
      {"plugin:updater|download_and_install", "main", {}},
      {"plugin:webview|get_all_webviews", "main", {}},
      {"plugin:webview|set_webview_position", "main", {}},
      {"plugin:webview|set_webview_size", "main", {}},
      {"plugin:webview|set_webview_zoom", "main", {}},
      {"plugin:webview|webview_close", "main", {}},
      {"plugin:webview|webview_hide", "main", {}},
      {"plugin:webview|webview_show", "main", {}},
      {"plugin:window|center", "capture", {}},
      {"plugin:window|close", "print-preview", {}},
      {"plugin:window|hide", "capture", {}},
      {"plugin:window|hide", "main", {}},
      {"plugin:window|inner_size", "capture", {}},
      {"plugin:window|is_maximized", "capture", {}},
      {"plugin:window|is_maximized", "main", {}},
      {"plugin:window|maximize", "capture", {}},
      {"plugin:window|maximize", "main", {}},
      {"plugin:window|minimize", "capture", {}},
      {"plugin:window|minimize", "main", {}},
      {"plugin:window|set_focus", "main", {}},
      {"plugin:window|set_size", "capture", {}},
      {"plugin:window|start_dragging", "capture", {}},
      {"plugin:window|start_resize_dragging", "capture", {}},
      {"plugin:window|unmaximize", "capture", {}},
      {"plugin:window|unmaximize", "main", {}},
  };
  return table;
}

// The two levels of optional differ in meaning: an empty result is a refusal, while an Admission
// with an empty scope is a grant without one. "plugin:shell|open" from "main" yields scope 1,
// "plugin:app|version" from "main" yields a grant with no scope, and "plugin:shell|open" from
// "capture" yields nothing.
std::optional<Admission> admit_operation(std::string_view operation, std::string_view webview_label) {
  for (const PermissionEntry& entry : detail::permission_table())
    if (entry.operation == operation && entry.webview_label == webview_label) return Admission{entry.scope};
  return std::nullopt;
}

}  // namespace config
