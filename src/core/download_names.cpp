/*
 * Cleans a suggested file name and finds a path for it that is not yet taken. The caller supplies
 * the test for taken paths, so the search itself does not touch the disk.
 */
#include "core/download_names.h"

#include <fmt/format.h>

std::string safe_download_name(std::string_view suggested) {
  // Both separators count, so "a/b\c.txt" leaves "c.txt"; a name ending in one leaves nothing and
  // becomes "download".
  size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string out;
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7f && c != ':' && c != '*' && c != '?' && c != '"' && c != '<' && c != '>' && c != '|')
      out += static_cast<char>(c);
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.size() > 200) out.resize(200);
  return out.empty() ? "download" : out;
}

std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view name,
                                           const std::function<bool(const std::filesystem::path&)>& taken) {
  std::filesystem::path first = folder / std::string(name);
  if (!taken(first)) return first;
  std::string_view stem = name, extension;
  size_t dot = name.rfind('.');
  // A dot in first place starts no extension, so ".x" becomes ".x (1)", while "a.tar.gz" becomes
  // "a.tar (1).gz".
  if (dot != std::string_view::npos && dot > 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  for (int n = 1;; ++n) {
    std::filesystem::path candidate = folder / fmt::format("{} ({}){}", stem, n, extension);
    if (!taken(candidate)) return candidate;
  }
}
