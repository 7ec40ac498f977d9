/*
 * Puts a new executable in place of an old one by way of a temporary file. install_package checks
 * the destination, hands the temporary file's descriptor to the caller's write and verify steps,
 * and renames it only after both succeed. StagedFile owns the descriptor and the name, so an early
 * return cleans up by itself.
 */
#include "updater/installer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace updater {
namespace {

std::string errno_text() { return std::strerror(errno); }

Status check_destination(const std::filesystem::path& target) {
  struct stat info{};
  // lstat looks at the link itself; stat would follow it and report the file behind it.
  if (lstat(target.c_str(), &info) != 0) return fail(fmt::format("{}: {}", target.string(), errno_text()));
  if (S_ISLNK(info.st_mode)) return fail(fmt::format("{} is a symbolic link", target.string()));
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("{} is not a regular file", target.string()));
  return {};
}

// Makes the rename last through a power loss. Errors are dropped because the new program is
// already in place by then.
void sync_folder(const std::filesystem::path& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// The temporary file: removed on every path except a completed rename.
class StagedFile {
 public:
  // Uses the target's own folder because rename cannot cross file systems. For /opt/app the
  // template is /opt/.app.update-XXXXXX, and mkostemp writes the final name into path_.
  explicit StagedFile(const std::filesystem::path& target)
      // Formatted, not "." + std::string&&, about which GCC 12 warns falsely (-Wrestrict) when optimising.
      : path_((target.parent_path() / fmt::format(".{}.update-XXXXXX", target.filename().string())).string()) {
    fd_ = mkostemp(path_.data(), O_CLOEXEC);  // O_EXCL: never an existing file or link
  }
  ~StagedFile() {
    if (fd_ >= 0) close(fd_);
    if (!renamed_) unlink(path_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  void mark_renamed() { renamed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

Status install_package(const std::filesystem::path& target, const PackageSteps& steps) {
  TRY(check_destination(target));
  StagedFile staged(target);
  if (staged.fd() < 0)
    return fail(fmt::format("cannot create a file in {}: {}", target.parent_path().string(), errno_text()));
  TRY(steps.write(staged.fd()));
  // Flushed before the rename, so a crash cannot leave the target's name on data that never
  // reached the disk.
  if (fsync(staged.fd()) != 0) return fail(fmt::format("cannot write {}: {}", staged.path(), errno_text()));
  TRY(steps.verify(staged.fd()));
  // mkostemp creates the file readable and writable by its owner only; fchmod sets the exact mode
  // whatever the umask.
  if (fchmod(staged.fd(), 0755) != 0) return fail(fmt::format("cannot make {} executable: {}", staged.path(), errno_text()));
  // The destination is checked again right before the swap; rename itself never follows a link there.
  TRY(check_destination(target));
  if (rename(staged.path().c_str(), target.c_str()) != 0)
    return fail(fmt::format("cannot replace {}: {}", target.string(), errno_text()));
  // The temporary name is gone now, so the destructor must not unlink it.
  staged.mark_renamed();
  sync_folder(target.parent_path());
  return {};
}

}  // namespace updater
