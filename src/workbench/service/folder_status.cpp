#include "workbench/service/folder_status.h"

#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"

namespace {

// The next NUL-ended field from `pos`, none at the end.
std::optional<std::string_view> next_field(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  size_t end = text.find('\0', pos);
  if (end == std::string_view::npos) end = text.size();
  std::string_view field = text.substr(pos, end - pos);
  pos = end + 1;
  return field;
}

// Splits off `count` words separated by single spaces; the rest (a path, which may hold spaces) stays.
bool take_words(std::string_view& rest, size_t count, std::vector<std::string_view>& words) {
  words.clear();
  for (size_t i = 0; i < count; ++i) {
    size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    words.push_back(rest.substr(0, space));
    rest.remove_prefix(space + 1);
  }
  return !rest.empty();
}

uint32_t octal(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return 0;
    value = value * 8 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

bool no_object(std::string_view name) { return name.find_first_not_of('0') == std::string_view::npos; }

}  // namespace

std::vector<StatusEntry> detail::parse_status_listing(std::string_view z_output) {
  std::vector<StatusEntry> entries;
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (auto field = next_field(z_output, pos)) {
    if (field->size() < 3 || (*field)[1] != ' ') continue;
    char type = (*field)[0];
    std::string_view rest = field->substr(2);
    StatusEntry entry;
    if (type == '?') {
      entry.index = entry.worktree = '?';
      entry.path = std::string(rest);
      entries.push_back(std::move(entry));
      continue;
    }
    // "1 XY sub mH mI mW hH hI path", "2 XY sub mH mI mW hH hI score path NUL origPath",
    // "u XY sub m1 m2 m3 mW h1 h2 h3 path"; an unmerged file's HEAD side is its stage 2.
    size_t count = type == '1' ? 7 : type == '2' ? 8 : type == 'u' ? 9 : 0;
    if (count == 0 || !take_words(rest, count, words) || words[0].size() != 2) continue;
    entry.index = words[0][0];
    entry.worktree = words[0][1];
    std::string_view head_mode = type == 'u' ? words[3] : words[2];
    std::string_view head_object = type == 'u' ? words[7] : words[5];
    entry.head_mode = octal(head_mode);
    entry.worktree_mode = octal(type == 'u' ? words[5] : words[4]);
    if (entry.head_mode != 0 && !no_object(head_object)) entry.head_object = std::string(head_object);
    entry.path = std::string(rest);
    if (type == '2') {
      auto from = next_field(z_output, pos);
      if (!from) break;
      entry.original_path = std::string(*from);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string_view> path_below_prefix(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  if (path.empty()) return std::nullopt;
  return path;
}

Result<FolderStatus> read_folder_status(const std::filesystem::path& folder) {
  GitOutput output = TRY(run_git(folder, {"status", "--porcelain=v2", "-z", "--untracked-files=all", "--", "."}, true));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Git command failed."));
  std::string prefix = TRY(git_show_prefix(folder));
  return FolderStatus{detail::parse_status_listing(output.stdout_bytes), std::move(prefix)};
}
