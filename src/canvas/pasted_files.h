#pragma once
// Short-lived files in the paste-temp folder: pasted images, pictures on their way to the clipboard and
// user files staged for the assistant. Names are a fresh UUID, "_" and the stored form of the given name.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

struct StagedUserFile {
  std::string path;  // the canonical path to use from now on
  std::string name;  // the name the user's file had, for display
};
[[nodiscard]] Json to_json(const StagedUserFile& staged);

// Writes plain base64 (no data-URL header) as a new file and returns its canonical path.
[[nodiscard]] Result<std::string> save_pasted_file(std::string_view data, std::string_view filename);

// A file already in a managed folder is used where it is; any other existing file is copied into
// paste-temp. The copy is dated now, so the age-based clean-up counts from the staging.
[[nodiscard]] Result<StagedUserFile> stage_user_file_for_attachment(std::string_view path);

// Deletes one file of paste-temp; a path that does not resolve is nothing to delete.
[[nodiscard]] Status delete_pasted_file(std::string_view path);

// Deletes the regular files directly in paste-temp whose last change lies more than `max_age_secs`
// before now (a file exactly that old, or dated in the future, stays) and returns their number. Links
// and folders are never touched; a missing folder gives 0.
[[nodiscard]] Result<uint32_t> cleanup_paste_temp_dir(uint64_t max_age_secs);
