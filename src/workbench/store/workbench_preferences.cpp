/*
 * Keeps two worktree choices and an account picture as app settings. The choices are normalised
 * both when written and when read, so an unknown value comes out as "ask" from either side. The
 * picture is copied into the application's own data folder, and the setting holds the path of that
 * copy. Both store functions return what they read back from the database rather than what they
 * were given.
 */
#include "workbench/store/workbench_preferences.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/uuid.h"
#include "storage/app_settings.h"
#include "storage/file_names.h"
#include "workbench/store/record_reader.h"
#include "core/unicode_text.h"

namespace fs = std::filesystem;

namespace {

// Existing settings are stored under these names, so changing one makes the saved choice or
// picture unreachable.
constexpr const char* open_behavior_key = "workbench_worktree_open_behavior";
constexpr const char* delete_branch_behavior_key = "workbench_worktree_delete_branch_behavior";
constexpr const char* avatar_path_key = "workbench_account_avatar_path";

// "ask" is kept as an absent key, which the parse functions below turn back into "ask" on loading.
Status store_behavior(Database& db, const char* key, const std::string& value) {
  if (value == "ask") return storage::delete_app_setting(db, key);
  return storage::set_app_setting(db, key, value);
}

// The canonical path of an existing regular file.
Result<fs::path> canonicalize_existing_file(const std::string& path) {
  std::error_code ec;
  // canonical follows symbolic links and fails when the file does not exist, so the checks below
  // apply to the link's target.
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(fmt::format("Failed to resolve {}: {}", path, os_error_text(ec)));
  struct stat info {};
  if (::stat(canonical.c_str(), &info) != 0)
    return fail(fmt::format("Failed to inspect {}: {}", canonical.string(), os_error_text(errno)));
  // Folders, sockets and devices are refused here, before anyone tries to copy them.
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("Not a file: {}", canonical.string()));
  return canonical;
}

// An empty optional never equals a literal, so the value is only dereferenced when there is one.
// The two accepted words are the open modes that workbench_open_worktree takes.
std::string parse_worktree_open_behavior(std::optional<std::string_view> value) {
  if (value == "newWorkbench" || value == "replaceCurrent") return std::string(*value);
  return "ask";
}

std::string parse_worktree_delete_branch_behavior(std::optional<std::string_view> value) {
  if (value == "keepBranch" || value == "deleteBranch") return std::string(*value);
  return "ask";
}

}  // namespace

// Only the types are checked: any string is accepted here and normalised later by
// store_folder_preferences. No list of repeats is passed, so a repeated member goes unnoticed.
Result<WorkbenchFolderPreferences> read_folder_preferences(const Json& value) {
  auto record = TRY(RecordReader::open(value, "struct WorkbenchFolderPreferences"));
  WorkbenchFolderPreferences preferences;
  preferences.worktree_open_behavior = TRY(RecordReader::text(*TRY(record.required("worktreeOpenBehavior"))));
  preferences.worktree_delete_branch_behavior =
      TRY(RecordReader::text(*TRY(record.required("worktreeDeleteBranchBehavior"))));
  return preferences;
}

// The member names must stay equal to those read_folder_preferences requires, so that a saved form
// can be sent back.
Json to_json(const WorkbenchFolderPreferences& preferences) {
  return Json{{"worktreeOpenBehavior", preferences.worktree_open_behavior},
              {"worktreeDeleteBranchBehavior", preferences.worktree_delete_branch_behavior}};
}

Json to_json(const WorkbenchAccountPreferences& preferences) {
  return Json{{"avatarPath", or_null(preferences.avatar_path)}};
}

Result<WorkbenchFolderPreferences> load_folder_preferences(Database& db) {
  WorkbenchFolderPreferences preferences;
  auto open = TRY(storage::get_app_setting(db, open_behavior_key));
  preferences.worktree_open_behavior = parse_worktree_open_behavior(open);
  auto delete_branch = TRY(storage::get_app_setting(db, delete_branch_behavior_key));
  preferences.worktree_delete_branch_behavior = parse_worktree_delete_branch_behavior(delete_branch);
  return preferences;
}

Result<WorkbenchFolderPreferences> store_folder_preferences(Database& db, const WorkbenchFolderPreferences& wanted) {
  TRY(store_behavior(db, open_behavior_key, parse_worktree_open_behavior(wanted.worktree_open_behavior)));
  TRY(store_behavior(db, delete_branch_behavior_key,
                     parse_worktree_delete_branch_behavior(wanted.worktree_delete_branch_behavior)));
  return load_folder_preferences(db);
}

Result<std::optional<std::string>> load_avatar_path(Database& db) {
  return storage::get_app_setting(db, avatar_path_key);
}

Result<WorkbenchAccountPreferences> store_account_picture(Database& db, const std::optional<std::string>& avatar_path) {
  // A path of nothing but white space becomes empty here and clears the picture just as an absent
  // one does.
  std::string chosen = avatar_path ? std::string(trim_unicode_whitespace(*avatar_path)) : std::string();
  if (chosen.empty()) {
    TRY(storage::delete_app_setting(db, avatar_path_key));
    return WorkbenchAccountPreferences{TRY(load_avatar_path(db))};
  }
  // Checked before anything is created, so a bad path leaves the folder and the setting untouched.
  fs::path source = TRY(canonicalize_existing_file(chosen));
  fs::path folder = paths::app_local_data_dir() / "workbench-avatar";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create avatar storage: {}", os_error_text(ec)));
  std::string name = source.has_filename() ? path_text(source.filename()) : "avatar.png";
  // The fresh UUID keeps two pictures of the same name apart: "me.png" chosen twice gives two
  // files, each ending in "_me.png" if the name passes unchanged.
  fs::path copy = storage::unique_file_path(folder / (new_uuid_v4() + "_" + storage::safe_file_name(name)));
  // With copy_options::none an existing target is an error, so a stored picture is never
  // overwritten.
  fs::copy_file(source, copy, fs::copy_options::none, ec);
  if (ec) return fail(fmt::format("Failed to save account picture '{}': {}", source.string(), os_error_text(ec)));
  // Recorded only after the copy succeeded, so a failed copy leaves the previous picture in place.
  TRY(storage::set_app_setting(db, avatar_path_key, path_text(copy)));
  return WorkbenchAccountPreferences{TRY(load_avatar_path(db))};
}
