/*
 * Keeps a profile's site permissions in a list under one mutex and mirrors them to a JSON file.
 * The constructor loads what it can use from the file, and set changes the list and writes all of
 * it back before it releases the lock. permission_store_for hands out one shared store per key, so
 * holders of the same profile see each other's changes. The free functions translate between kind
 * or state texts and their numbers.
 */
#include "browser/permission_store.h"

#include <fmt/format.h>

#include <array>
#include <map>

#include "storage/file_io.h"

namespace {

// The position gives the number: index 0 is kind 1 and index 11 is kind 12. Inserting a name
// anywhere but at the end renumbers those after it, and the bound in permission_kind_name has to
// follow the size.
constexpr std::array<std::string_view, 12> kind_names = {
    "microphone", "camera", "geolocation", "notifications", "other_sensors", "clipboard_read",
    "multiple_automatic_downloads", "file_read_write", "autoplay", "local_fonts",
    "midi_system_exclusive_messages", "window_management"};

}  // namespace

Json to_json(const BrowserPermissionEntry& entry) {
  return Json{{"kind", entry.kind}, {"origin", entry.origin}, {"state", entry.state}};
}

std::string permission_kind_name(int kind) {
  if (kind >= 1 && kind <= 12) return std::string(kind_names[kind - 1]);
  return "unknown";
}

namespace {

// The number of a kind name (exact, case-sensitive), or nothing.
std::optional<int> permission_kind_number(std::string_view name) {
  for (size_t i = 0; i < kind_names.size(); ++i)
    if (kind_names[i] == name) return static_cast<int>(i + 1);
  return std::nullopt;
}

}  // namespace

Result<int> permission_kind_from_text(std::string_view kind) {
  if (auto number = permission_kind_number(kind)) return *number;
  return fail(fmt::format("Unknown permission kind: {}", kind));
}

Result<int> permission_state_from_text(std::string_view state) {
  if (state == "default") return 0;
  if (state == "deny") return 2;
  return fail(fmt::format("Unknown permission state: {}", state));
}

PermissionStore::PermissionStore(std::filesystem::path folder) {
  // file_ stays empty, which save_locked takes as the sign to write nothing.
  if (folder.empty()) return;
  file_ = folder / "permissions.json";
  auto text = read_file_up_to(file_, 4 * 1024 * 1024);
  // A file that cannot be read, as before the first save, gives an empty store without a message.
  if (!text) return;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_array()) {
    fmt::print(stderr, "[browser-permissions] ignoring unreadable {}\n", file_.string());
    return;
  }
  for (const Json& item : *parsed) {
    if (!item.is_object()) continue;
    // A missing field or one that is not a string reads as empty text, so one odd item cannot stop
    // the load.
    auto text_of = [&](const char* key) { return item.contains(key) && item[key].is_string() ? item[key].get<std::string>() : std::string(); };
    BrowserPermissionEntry entry{text_of("kind"), text_of("origin"), text_of("state")};
    if (!entry.origin.empty() && (entry.state == "allow" || entry.state == "deny")) entries_.push_back(std::move(entry));
  }
}

std::vector<BrowserPermissionEntry> PermissionStore::entries() {
  std::lock_guard held(mutex_);
  return entries_;
}

Json PermissionStore::list() {
  Json out = Json::array();
  // The lock is taken inside entries(), which returns a copy. Taking mutex_ here as well would
  // lock it twice on one thread.
  for (const auto& entry : entries()) out.push_back(to_json(entry));
  return out;
}

std::shared_ptr<PermissionStore> permission_store_for(const std::string& key, const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<PermissionStore>> stores;
  // Held while the store is built too, so two callers with one key cannot each create a store and
  // overwrite the other's file. The map holds weak pointers: once the last holder lets go, the
  // next call loads the file again, and only then does folder matter.
  std::lock_guard held(mutex);
  if (auto live = stores[key].lock()) return live;
  auto store = std::make_shared<PermissionStore>(folder);
  stores[key] = store;
  return store;
}

std::optional<std::string> PermissionStore::state_of(std::string_view origin, std::string_view kind) {
  std::lock_guard held(mutex_);
  for (const auto& entry : entries_)
    if (entry.origin == origin && entry.kind == kind) return entry.state;
  return std::nullopt;
}

Status PermissionStore::set(std::string_view origin, std::string_view kind, std::string_view state) {
  std::lock_guard held(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& e) { return e.origin == origin && e.kind == kind; });
  if (state == "default") {
    // Nothing to remove counts as success and leaves the file untouched.
    if (it == entries_.end()) return {};
    entries_.erase(it);
  } else if (it != entries_.end()) {
    it->state = std::string(state);
  } else {
    entries_.push_back({std::string(kind), std::string(origin), std::string(state)});
  }
  // Still under the lock, so files are written in the order of the changes. If the save fails, the
  // caller gets the error but the change in memory stands.
  return save_locked();
}

Status PermissionStore::save_locked() {
  if (file_.empty()) return {};
  std::error_code ignored;
  // The error can be ignored because without the folder the write below fails and reports it.
  std::filesystem::create_directories(file_.parent_path(), ignored);
  Json out = Json::array();
  for (const auto& entry : entries_) out.push_back(to_json(entry));
  return with_prefix(replace_file_atomically(file_, json_dump(out)), "Failed to save site permissions: ");
}
