/*
 * Builds a file under a temporary name and swaps it in with a single rename. The order is create,
 * then writes and truncations, then commit, which closes the descriptor, so nothing can be written
 * afterwards.
 */
#include "exchange/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "core/uuid.h"
#include "storage/file_io.h"

Result<std::unique_ptr<ReplacementFile>> ReplacementFile::create(const std::filesystem::path& destination) {
  // Renaming over a folder would fail only at the end; refuse it before writing anything.
  struct stat existing {};
  if (stat(destination.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return fail(errno_text(EISDIR));
  // The temporary file shares the destination's folder because rename cannot cross file systems.
  std::filesystem::path temporary =
      destination.parent_path() / (".vsq-export-" + new_uuid_v4() + ".tmp");
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(errno_text(errno));
  copy_permission_bits(fd, destination);
  return std::unique_ptr<ReplacementFile>(new ReplacementFile(fd, destination, std::move(temporary)));
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temporary_.c_str());
}

Status ReplacementFile::write_at(uint64_t offset, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked. With 10 bytes at offset 100, a result of 4 leaves 6
    // bytes for offset 104.
    ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Status ReplacementFile::truncate(uint64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail(errno_text(errno));
  return {};
}

Status ReplacementFile::commit() {
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  if (fsync(fd_) != 0) return fail(errno_text(errno));
  // The field becomes -1 before the result is known, so the destructor cannot close the same
  // number twice.
  if (close(std::exchange(fd_, -1)) != 0) return fail(errno_text(errno));
  if (rename(temporary_.c_str(), destination_.c_str()) != 0) return fail(errno_text(errno));
  committed_ = true;
  // Make the new directory entry durable too; a failure here changes nothing already done.
  int folder = open(destination_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return {};
}
