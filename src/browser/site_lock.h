#pragma once
// Site locks confine a tile to one web application: a built-in preset's host patterns, or patterns derived
// from the start address. A lock is fixed when its tile is created.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browser/web_url.h"
#include "core/host_patterns.h"
#include "core/json.h"
#include "core/result.h"

struct BrowserSiteLockSettings {
  std::string platform_id;
  std::vector<std::string> allowed_domains;  // accepted, never used
  std::optional<bool> block_new_windows;
  std::optional<std::string> initialization_script;
  std::optional<std::string> initialization_script_for_all_frames;
};
inline constexpr const char* site_lock_type_name = "struct BrowserSiteLockSettings";
[[nodiscard]] Result<BrowserSiteLockSettings> site_lock_settings_from_json(const Json& value);

struct ResolvedSiteLock {
  std::vector<std::string> allowed_domains;
  std::optional<std::string> initialization_script;
  std::optional<std::string> initialization_script_for_all_frames;
  bool block_new_windows = true;
};

[[nodiscard]] ResolvedSiteLock resolve_site_lock(const BrowserSiteLockSettings& settings, const WebUrl& start);

[[nodiscard]] std::optional<std::string> join_init_scripts(const std::vector<std::optional<std::string>>& pieces);

// Local addresses for a locked tile only under a custom lock: "custom-" as sent, case-sensitive.
[[nodiscard]] bool lock_admits_local(const std::optional<BrowserSiteLockSettings>& lock);

[[nodiscard]] const std::string& locked_browser_style_script();

// For the tests of site_lock.cpp only.
namespace detail {

// Normalises `candidate` and appends it, unless it is empty, local or already present.
void push_allowed_domain(std::vector<std::string>& list, std::set<std::string>& seen, std::string_view candidate);

}  // namespace detail
