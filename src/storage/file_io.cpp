/*
 * Reads and writes files through POSIX calls and turns errno into the error text callers receive.
 * The writers share write_all and FileDescriptor and close explicitly before they report success,
 * because an error can still appear there. Replacing adds a temporary file and a rename, in that
 * order.
 */
#include "storage/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/uuid.h"

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  // Closes now, reporting the error that a delayed write may surface only here.
  [[nodiscard]] int close() {
    // fd_ becomes -1 before the call, so the destructor does not close the same number again,
    // which might by then belong to another file.
    int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

Result<std::string> read_file_up_to(const std::filesystem::path& path, size_t limit) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_text(errno));
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    // Never asks for more than is left: a limit of 100000 reads at most 65536 bytes, then at most
    // 34464.
    size_t want = std::min(sizeof buffer, limit - out.size());
    ssize_t n = ::read(fd.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool path_lies_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  // A path that ends first is not inside: with root "/a/b", the path "/a" runs out at "b".
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

std::string system_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string errno_text(int error) { return system_error_text(std::error_code(error, std::generic_category())); }

Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return fail(errno_text(errno));
  int error = write_all(fd.get(), bytes);
  if (error == 0) error = fd.close();
  if (error != 0) {
    ::unlink(path.c_str());
    return fail(errno_text(error));
  }
  return {};
}

void copy_permission_bits(int fd, const std::filesystem::path& destination) {
  struct stat existing {};
  if (::lstat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    (void)::fchmod(fd, existing.st_mode & 0777);
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  auto temporary = path.parent_path() / fmt::format(".{}.tmp", new_uuid_v4());
  // O_EXCL fails on a taken name, so the temporary file is one this call created.
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(errno_text(errno));
  copy_permission_bits(fd.get(), path);
  int error = write_all(fd.get(), bytes);
  // The data must reach the disk before the rename; otherwise a crash could leave the name
  // pointing at incomplete content.
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  // Closes in every case, but an earlier error is kept, since it is the cause.
  if (int closed = fd.close(); error == 0) error = closed;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(errno_text(error));
  }
  return {};
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  // Only an unsupported flag or call leads to the fallback; other errors, a taken name among them,
  // are final.
  if (error != EINVAL && error != ENOSYS) return std::error_code(error, std::generic_category());
  // File systems without the flag: a hard link cannot replace anything either.
  if (::link(from.c_str(), to.c_str()) != 0) return std::error_code(errno, std::generic_category());
  // The file has both names here. If the old one cannot be removed, the new one is taken away
  // again, so the file keeps its old name.
  if (::unlink(from.c_str()) != 0) {
    int unlink_error = errno;
    ::unlink(to.c_str());
    return std::error_code(unlink_error, std::generic_category());
  }
  return {};
}
