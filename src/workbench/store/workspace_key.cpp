/*
 * Looks the folder up on disk at each call; when that lookup fails, the path as given becomes the
 * text instead.
 */
#include "workbench/store/workspace_key.h"

#include <system_error>

#include "core/unicode_text.h"

namespace fs = std::filesystem;

std::string workspace_key_of_path(std::string_view folder) {
  if (folder.empty()) return "";
  return comparable_path(fs::path(folder));
}

std::string comparable_path(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return path_text(ec ? path : canonical);
}
