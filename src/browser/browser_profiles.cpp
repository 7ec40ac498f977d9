#include "browser/browser_profiles.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/unicode_text.h"

namespace fs = std::filesystem;

std::string ProfileChoice::key() const {
  std::string key = "shared";
  if (kind == ProfileKind::incognito) key = "incognito";
  if (kind == ProfileKind::isolated) key = "isolated:" + folder.filename().string();
  // An isolated folder's name already carries the mark; the others get it here.
  if (local_access && kind != ProfileKind::isolated) key += "+local";
  return key;
}

ProfileChoice with_local_access(ProfileChoice profile) {
  if (profile.local_access) return profile;
  profile.local_access = true;
  if (profile.folder.empty()) return profile;
  profile.folder += ".local";
  std::error_code error;
  fs::create_directories(profile.folder, error);
  if (error) {
    fmt::print(stderr, "[browser_create_webview] failed to create profile dir {}: {}\n", profile.folder.string(),
               os_error_text(error));
    // Without a folder of its own the tile keeps nothing, but still shares no session.
    profile.folder.clear();
  }
  return profile;
}

Result<std::string> detail::sanitize_profile_id(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (out.size() == 64) break;
    bool keep = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (keep) out += c;  // bytes of multi-byte characters never match, so those are dropped whole
  }
  if (out.empty()) return fail("profile_id sanitized to empty string");
  return out;
}

namespace {

// `<app local data>/webview-profiles/<sanitised id>`; computes only.
Result<fs::path> webview_profile_dir(std::string_view id) {
  std::string name = TRY(detail::sanitize_profile_id(id));
  return paths::app_local_data_dir() / "webview-profiles" / name;
}

}  // namespace

fs::path detail::shared_profile_dir() { return paths::app_local_data_dir() / "webview-shared"; }

ProfileChoice choose_profile(const std::optional<std::string>& mode, const std::optional<std::string>& id) {
  ProfileChoice shared{ProfileKind::shared, detail::shared_profile_dir()};
  const std::string chosen = mode.value_or("shared");
  if (chosen == "incognito") return {ProfileKind::incognito, {}};
  if (chosen != "isolated" || !id) return shared;
  auto folder = webview_profile_dir(*id);
  if (!folder) {
    fmt::print(stderr, "[browser_create_webview] invalid profile_id: {}\n", folder.error());
    return shared;
  }
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) {
    fmt::print(stderr, "[browser_create_webview] failed to create profile dir {}: {}\n", folder->string(),
               os_error_text(error));
    return shared;
  }
  return {ProfileKind::isolated, *folder};
}

namespace {

Status delete_folder(const fs::path& folder, const std::function<bool(const std::string& key)>& in_use) {
  std::error_code error;
  auto status = fs::symlink_status(folder, error);
  if (error || !fs::exists(status)) return {};
  if (in_use(ProfileChoice{ProfileKind::isolated, folder}.key()))
    return fail(fmt::format("Failed to delete profile dir {}: a browser tile still uses it.", folder.string()));
  // The engine's network process may still write the profile's files for a moment after its last tile
  // has gone, so a folder that fills again while it is removed is removed once more.
  for (int attempt = 0;; ++attempt) {
    error.clear();
    fs::remove_all(folder, error);
    if (!error) return {};
    if (error != std::errc::directory_not_empty || attempt == 20) return fail(os_error_text(error));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

Status delete_profile_dir(std::string_view id, const std::function<bool(const std::string& key)>& in_use) {
  fs::path folder = TRY(webview_profile_dir(id));
  fs::path local = folder;
  local += ".local";
  TRY(delete_folder(local, in_use));
  return delete_folder(folder, in_use);
}
