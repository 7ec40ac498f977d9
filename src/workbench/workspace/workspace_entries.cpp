/*
 * Reads, replaces and removes single directory entries, treating a symbolic link as an entry of
 * its own whose content is its target text. Writing goes through one entry point that picks link,
 * file or removal, and both kinds of write create missing parent folders first. Existing files are
 * overwritten in place, so a failure midway leaves what was written up to then.
 */
#include "workbench/workspace/workspace_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/text_decoding.h"
#include "core/unicode_text.h"

namespace fs = std::filesystem;

namespace {

Status write_failure(const fs::path& path, int error) {
  return fail(fmt::format("Failed to write {}: {}", path.string(), os_error_text(error)));
}

// A link at the path is replaced, not written through.
Status write_bytes(const fs::path& path, std::string_view bytes) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::unlink(path.c_str()) != 0)
    return write_failure(path, errno);
  // O_NOFOLLOW makes the open fail if a link appears here after the check above.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else {
    // A write may take only part: if 4 of 10 bytes go out, the next round sends the other 6. EINTR
    // changes neither `rest` nor `error`, so the same bytes are tried again.
    for (std::string_view rest = bytes; !rest.empty() && error == 0;) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno != EINTR) error = errno;
      if (n > 0) rest.remove_prefix(static_cast<size_t>(n));
    }
    // Closing can report a write error too, but the first error is the one kept.
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0) return write_failure(path, error);
  return {};
}

Status create_parent(const fs::path& path) {
  if (!path.has_parent_path()) return {};
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("Failed to create {}: {}", path.parent_path().string(), os_error_text(ec)));
  return {};
}

// Puts a link pointing at `target` in place of whatever file or link is at the path.
Status write_link(const fs::path& path, const std::string& target) {
  TRY(create_parent(path));
  struct stat info {};
  // A folder is left alone, so symlink then fails with EEXIST.
  if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::unlink(path.c_str()) != 0)
    return write_failure(path, errno);
  if (::symlink(target.c_str(), path.c_str()) != 0) return write_failure(path, errno);
  return {};
}

}  // namespace

Status delete_file_if_exists(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  // Unlinking removes a link itself, never its target, and fails on a folder.
  if (::unlink(path.c_str()) != 0)
    return fail(fmt::format("Failed to remove {}: {}", path.string(), os_error_text(errno)));
  return {};
}

Status write_or_delete_file(const fs::path& path, const std::optional<std::string>& text) {
  if (!text) return delete_file_if_exists(path);
  TRY(create_parent(path));
  return write_bytes(path, *text);
}

Status write_entry(const fs::path& path, const std::optional<std::string>& bytes, bool link) {
  // Without bytes the entry is deleted, whatever `link` says.
  if (bytes && link) return write_link(path, *bytes);
  return write_or_delete_file(path, bytes);
}

Result<EntryContent> read_entry(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return EntryContent{};
  if (!S_ISLNK(info.st_mode)) return EntryContent{EntryContent::Kind::file, TRY(read_workspace_bytes(path, false))};
  std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 64), '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fail(fmt::format("Failed to read {}: {}", path.string(), os_error_text(errno)));
    // readlink cuts a long target silently, so only a result shorter than the buffer is known to
    // be whole: 10 bytes in a buffer of 10 means another try with 20.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return EntryContent{EntryContent::Kind::link, std::move(target)};
    }
    target.resize(target.size() * 2);
  }
}
