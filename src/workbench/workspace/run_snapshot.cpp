#include "workbench/workspace/run_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "core/base64.h"
#include "core/text_decoding.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "workbench/workspace/file_tree.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t max_files = 400;
constexpr uint64_t max_bytes = 5'000'000;
constexpr uintmax_t max_file_size = 512'000;
constexpr size_t max_seen_names = 50'000;

bool bounds_reached(const WorkspaceSnapshot& snapshot) {
  return snapshot.files_taken >= max_files || snapshot.bytes_taken >= max_bytes;
}

struct Walk {
  fs::path root;  // canonical
  WorkspaceSnapshot& snapshot;
  std::vector<fs::path> open_folders;
  // When comparing: the earlier snapshot. A file whose bytes are its plain text there is counted as taken
  // but not kept again; being seen and not kept, it shows in no change.
  const WorkspaceSnapshot* earlier = nullptr;
};

bool unchanged_since(const WorkspaceSnapshot& earlier, const std::string& key, const std::string& bytes) {
  auto it = earlier.texts.find(key);
  return it != earlier.texts.end() && it->second == bytes && !earlier.encodings.contains(key) &&
         !earlier.raw.contains(key) && !earlier.links.contains(key);
}

// The bytes of a regular file of at most `max_file_size` bytes, else none: one open, one size look-up and
// reads straight into the result. Opened without blocking, so that a FIFO is refused instead of awaited.
std::optional<std::string> read_bounded_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uintmax_t>(info.st_size) > max_file_size)
    return std::nullopt;
  // One byte more than the size: a file that grew meanwhile shows at once.
  std::string bytes(static_cast<size_t>(info.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > max_file_size) break;
      bytes.resize(std::min<size_t>(bytes.size() * 2, max_file_size + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > max_file_size) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

void keep(WorkspaceSnapshot& snapshot, const std::string& key, std::string text, size_t size) {
  snapshot.files_taken += 1;
  snapshot.bytes_taken += size;
  snapshot.texts.insert_or_assign(key, std::move(text));
}

// A link is kept as git keeps one, by where it points; what it points at is never read.
void take_link(Walk& walk, const fs::path& path, const std::string& key) {
  std::error_code ec;
  std::string target = fs::read_symlink(path, ec).native();
  if (ec || !is_utf8(target)) return;
  walk.snapshot.encodings.erase(key);
  walk.snapshot.raw.erase(key);
  walk.snapshot.links.insert(key);
  size_t size = target.size();
  keep(walk.snapshot, key, std::move(target), size);
}

void take_file(Walk& walk, const fs::path& path, const std::string& key) {
  auto bytes = read_bounded_file(path);
  if (!bytes) return;
  size_t size = bytes->size();
  if (walk.earlier && unchanged_since(*walk.earlier, key, *bytes)) {
    walk.snapshot.files_taken += 1;
    walk.snapshot.bytes_taken += size;
    return;
  }
  std::optional<TextEncoding> encoding;
  std::optional<std::string> raw;
  std::string text;
  if (decodes_losslessly(*bytes)) {
    // Plain UTF-8: the text is the bytes themselves.
    text = std::move(*bytes);
  } else if (auto decoded = decode_exactly(*bytes)) {
    text = std::move(decoded->text);
    if (decoded->encoding != TextEncoding::utf8) encoding = decoded->encoding;
  } else {
    text = decode_text_bytes(*bytes);
    raw = std::move(*bytes);
  }
  if (size > 0 && is_unicode_whitespace_only(text)) return;
  keep(walk.snapshot, key, std::move(text), size);
  walk.snapshot.links.erase(key);
  if (encoding) walk.snapshot.encodings.insert_or_assign(key, *encoding);
  else walk.snapshot.encodings.erase(key);
  if (raw) walk.snapshot.raw.insert_or_assign(key, std::move(*raw));
  else walk.snapshot.raw.erase(key);
}

// Returns false when the name limit stops the whole walk. `canonical` is the folder's canonical path.
bool walk_folder(Walk& walk, const fs::path& folder, const fs::path& canonical, const std::string& relative) {
  // Past the bounds, names are still collected (without reading) so that the comparison knows what existed.
  bool names_only = bounds_reached(walk.snapshot);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (is_skipped_folder_name(path)) continue;
    std::string name = relative_path_text(path.filename().native());
    std::string key = relative.empty() ? name : relative + "/" + name;
    std::error_code type_ec;
    // The entry's own type comes with the listing. A link is an entry of its own, to a folder too: it is
    // not followed, so a file is never taken twice, once by its name and once through a link.
    bool linked = it->is_symlink(type_ec);
    if (!linked && it->is_directory(type_ec)) {
      fs::path target = canonical / path.filename();
      if (std::find(walk.open_folders.begin(), walk.open_folders.end(), target) != walk.open_folders.end()) continue;
      walk.open_folders.push_back(target);
      bool go_on = walk_folder(walk, path, target, key);
      walk.open_folders.pop_back();
      if (!go_on) return false;
      names_only = names_only || bounds_reached(walk.snapshot);
      continue;
    }
    if (walk.snapshot.seen.size() >= max_seen_names) {
      walk.snapshot.complete = false;
      return false;
    }
    walk.snapshot.seen.insert(key);
    if (names_only) continue;
    if (linked) take_link(walk, path, key);
    else take_file(walk, path, key);
  }
  return true;
}

bool nothing_at(const fs::path& root, const std::string& key) {
  struct stat info {};
  return ::lstat((root / relative_path_bytes(key).value_or(key)).c_str(), &info) != 0;
}

// One side of a change: its text, or nothing when the file is absent on that side.
struct Side {
  const std::string* text = nullptr;
  std::optional<TextEncoding> encoding;  // set only for a file that is not plain UTF-8
  const std::string* raw = nullptr;      // set only for a file that is no text in any encoding
  bool link = false;                     // the text is where a link points
};

Side side_of(const WorkspaceSnapshot& snapshot, const std::string& path, const std::string* text) {
  Side side{text, std::nullopt, nullptr, false};
  if (!text) return side;
  if (auto it = snapshot.encodings.find(path); it != snapshot.encodings.end()) side.encoding = it->second;
  if (auto it = snapshot.raw.find(path); it != snapshot.raw.end()) side.raw = &it->second;
  side.link = snapshot.links.contains(path);
  return side;
}

// Two sides hold the same file: the same text in the same encoding, or the same bytes; or the same link.
bool same_file(const Side& a, const Side& b) {
  if (a.link != b.link) return false;
  if (a.raw || b.raw) return a.raw && b.raw && *a.raw == *b.raw;
  return *a.text == *b.text;
}

Json change(const std::string& path, const char* kind, Side before, Side after) {
  Json out = Json::object();
  out["after"] = after.text ? Json(*after.text) : Json(nullptr);
  if (after.raw) out["afterBytes"] = base64_encode(*after.raw);
  if (after.encoding) out["afterEncoding"] = text_encoding_name(*after.encoding);
  if (after.link) out["afterLink"] = true;
  out["before"] = before.text ? Json(*before.text) : Json(nullptr);
  if (before.raw) out["beforeBytes"] = base64_encode(*before.raw);
  if (before.encoding) out["beforeEncoding"] = text_encoding_name(*before.encoding);
  if (before.link) out["beforeLink"] = true;
  out["kind"] = kind;
  out["path"] = path;
  return out;
}

void fill_snapshot(const fs::path& root, const fs::path& folder, WorkspaceSnapshot& snapshot,
                   const WorkspaceSnapshot* earlier) {
  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return;
  fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return;
  Walk walk{canonical_root, snapshot, {canonical_folder}, earlier};
  std::string relative = folder == root ? "" : path_text(folder.lexically_relative(root));
  walk_folder(walk, folder, canonical_folder, relative);
}

}  // namespace

void snapshot_folder_files(const fs::path& root, const fs::path& folder, WorkspaceSnapshot& snapshot) {
  fill_snapshot(root, folder, snapshot, nullptr);
}

WorkspaceSnapshot take_workspace_snapshot(const fs::path& root) {
  WorkspaceSnapshot snapshot;
  snapshot_folder_files(root, root, snapshot);
  return snapshot;
}

std::optional<Json> diff_file_snapshots(const fs::path& root, const WorkspaceSnapshot& before) {
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return std::nullopt;
  // The files that did not change are not kept again: being seen and not kept, they show in no change.
  WorkspaceSnapshot after;
  fill_snapshot(root, root, after, &before);
  // One walk over both sorted listings: updates and deletes in path order, then the adds in path order.
  Json changes = Json::array();
  Json added = Json::array();
  auto was = before.texts.begin();
  auto now = after.texts.begin();
  while (was != before.texts.end() || now != after.texts.end()) {
    if (now == after.texts.end() || (was != before.texts.end() && was->first < now->first)) {
      // Only a file that is really gone counts as deleted, not one that fell out of the walk's bounds.
      if (!after.seen.contains(was->first) && nothing_at(root, was->first))
        changes.push_back(change(was->first, "delete", side_of(before, was->first, &was->second), {}));
      ++was;
    } else if (was == before.texts.end() || now->first < was->first) {
      // Only a file the first walk could not have missed counts as added: undoing an add deletes it.
      if (!before.seen.contains(now->first) && before.complete)
        added.push_back(change(now->first, "add", {}, side_of(after, now->first, &now->second)));
      ++now;
    } else {
      Side old_side = side_of(before, was->first, &was->second), new_side = side_of(after, now->first, &now->second);
      if (!same_file(old_side, new_side)) changes.push_back(change(was->first, "update", old_side, new_side));
      ++was;
      ++now;
    }
  }
  for (Json& add : added) changes.push_back(std::move(add));
  if (changes.empty()) return std::nullopt;
  return Json{{"changes", std::move(changes)}, {"type", "files.changed"}};
}
