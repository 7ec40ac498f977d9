#pragma once
// The site permissions a profile remembers: per origin and kind, "allow" or "deny" ("default" is the
// absence of an entry). Kept in "permissions.json" in the profile's folder, or in memory for a profile
// without one. Every method may be called from any thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/host.h"

struct BrowserPermissionEntry {
  std::string kind;
  std::string origin;
  std::string state;
};
[[nodiscard]] Json to_json(const BrowserPermissionEntry& entry);

// "microphone" ... "window_management" for 1 to 12, "unknown" otherwise.
[[nodiscard]] std::string permission_kind_name(int kind);
// "Unknown permission kind: {}" / "Unknown permission state: {}"; states "default" (0) and "deny" (2).
[[nodiscard]] Result<int> permission_kind_from_text(std::string_view kind);
[[nodiscard]] Result<int> permission_state_from_text(std::string_view state);

class PermissionStore;

// The one store of a profile (by its key) while any tile holds it; `folder` empty keeps it in memory.
[[nodiscard]] std::shared_ptr<PermissionStore> permission_store_for(const std::string& key,
                                                                    const std::filesystem::path& folder);

class PermissionStore : public host::SitePermissions {
 public:
  // An empty folder keeps the entries in memory only.
  explicit PermissionStore(std::filesystem::path folder);

  [[nodiscard]] std::vector<BrowserPermissionEntry> entries();
  // "allow", "deny" or nothing for the default.
  [[nodiscard]] std::optional<std::string> state_of(std::string_view origin, std::string_view kind) override;
  // state "allow", "deny" or "default" (removes the entry). Saves at once.
  [[nodiscard]] Status set(std::string_view origin, std::string_view kind, std::string_view state) override;
  [[nodiscard]] Json list() override;

 private:
  Status save_locked();
  std::filesystem::path file_;
  std::mutex mutex_;
  std::vector<BrowserPermissionEntry> entries_;
};
