/*
 * Names a staging folder for each import and sweeps up those left behind. Both halves build on one
 * prefix, so a change to the name form must reach the test as well as the maker.
 */
#include "exchange/import_staging.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "core/uuid.h"
#include "storage/attachment_repair.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view staging_prefix = ".import-";

bool is_staging_name(std::string_view name) {
  // The prefix has 8 characters, so only names of exactly 44 can match.
  return name.starts_with(staging_prefix) && name.size() == staging_prefix.size() + 36 &&
         is_uuid_text(name.substr(staging_prefix.size()));
}

}  // namespace

fs::path new_import_staging_path(const fs::path& attachments) {
  return attachments / (std::string(staging_prefix) + new_uuid_v4());
}

size_t remove_leftover_import_staging(const fs::path& attachments) {
  // Paths are gathered first and deleted after the walk, so the iterator never runs over a folder
  // that is changing under it.
  std::vector<fs::path> leftovers;
  std::error_code error;
  for (fs::directory_iterator it(attachments, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    const fs::path& path = it->path();
    if (is_staging_name(path.filename().string()) && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      leftovers.push_back(path);
  }
  size_t removed = 0;
  for (const fs::path& folder : leftovers) {
    std::error_code ignored;
    removed += fs::remove_all(folder, ignored) > 0;
  }
  return removed;
}
