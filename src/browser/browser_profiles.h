#pragma once
// Tile profiles: "shared" (one data folder for every shared tile, apart from the app's own page data),
// "isolated" (a folder per identifier under "webview-profiles") and "incognito" (nothing kept).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

enum class ProfileKind { shared, isolated, incognito };

struct ProfileChoice {
  ProfileKind kind = ProfileKind::shared;
  std::filesystem::path folder;  // data and cache of a shared or isolated profile; empty for incognito
  // The network session of tiles with local access, kept apart from the profile's other tiles.
  bool local_access = false;
  // One key per profile: tiles with equal keys share cookies, storage and permissions.
  [[nodiscard]] std::string key() const;
};

// The profile step of tile creation: never fails; problems go to standard error and give the shared profile.
[[nodiscard]] ProfileChoice choose_profile(const std::optional<std::string>& mode, const std::optional<std::string>& id);

// The same profile for a tile with local access: its own key and its own folder beside the profile's
// ("<folder>.local", a name no profile id can take), so that no tile without local access shares its
// network session.
[[nodiscard]] ProfileChoice with_local_access(ProfileChoice profile);

// Removes an isolated profile's folder (and its local-access folder). `in_use` answers whether a live tile uses a profile key; such a
// folder is not touched.
[[nodiscard]] Status delete_profile_dir(std::string_view id, const std::function<bool(const std::string& key)>& in_use);

// For the tests of browser_profiles.cpp only.
namespace detail {

// Keeps "-", ASCII digits and letters, at most 64 of them; "profile_id sanitized to empty string" when none.
[[nodiscard]] Result<std::string> sanitize_profile_id(std::string_view id);
[[nodiscard]] std::filesystem::path shared_profile_dir();

}  // namespace detail
