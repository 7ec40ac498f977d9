#pragma once
// Which web view may call which framework or plugin operation ("plugin:<area>|<operation>"). Application
// commands are not in this table; the per-window allowlist decides on them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct PermissionEntry {
  std::string_view operation;
  std::string_view webview_label;
  std::optional<int> scope;  // an entry of the scope table handed to the operation
};

// The admitted entry's scope (nullopt inside when it has none), or nothing when no entry matches: the
// operation name and the calling web view's own label must both match exactly.
struct Admission {
  std::optional<int> scope;
};
[[nodiscard]] std::optional<Admission> admit_operation(std::string_view operation, std::string_view webview_label);

// The shell plugin's own open pattern, which decides what it opens.
inline constexpr std::string_view shell_open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// For the tests of permissions.cpp only.
namespace detail {

[[nodiscard]] const std::vector<PermissionEntry>& permission_table();

}  // namespace detail

}  // namespace config
