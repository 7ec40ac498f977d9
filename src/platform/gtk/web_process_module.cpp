/*
 * Turns modules embedded in the program into files on disk and answers their folder. The bytes are
 * hashed into the folder's name, the folder is created or checked for ownership and mode, and then
 * each file is compared with its embedded bytes and rewritten only if they differ. The first
 * failure ends the pass with nullopt, so a returned path means that every module was in place.
 */
#include "platform/gtk/web_process_module.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

namespace gtk_host {
namespace {

bool write_all(int fd, std::span<const unsigned char> bytes) {
  const unsigned char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    // A signal that interrupts the write before any byte went out is no failure; a short write
    // just moves the start forward.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A folder of the user's own that nobody else may write into, made when missing; never a link.
bool own_private_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat does not follow a link, so a link to a directory fails S_ISDIR; mask 077 refuses any
  // group or other permission, as in 0750.
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

bool holds(const std::string& file, std::span<const unsigned char> bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() == bytes.size() && std::equal(text.begin(), text.end(), bytes.begin(),
                                                   [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// Written under a name the engine does not load (it loads names ending in ".so"), then renamed into
// place, so a reader sees the old copy or the new one, never a part.
bool replace(const std::string& file, std::span<const unsigned char> bytes) {
  std::string partial = file + ".XXXXXX.partial";
  // The suffix length, 8, tells mkostemps that the XXXXXX to fill in stands before ".partial".
  int fd = ::mkostemps(partial.data(), static_cast<int>(std::string_view(".partial").size()), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = write_all(fd, bytes);
  // close comes first in the condition so that the descriptor is released even after a failed
  // write; its own error counts as failure too.
  written = ::close(fd) == 0 && written;
  if (written && ::rename(partial.c_str(), file.c_str()) == 0) return true;
  ::unlink(partial.c_str());
  return false;
}

}  // namespace

std::optional<std::string> module_folder(const EmbeddedModule& module, const std::filesystem::path& base) {
  return module_folder(std::span(&module, 1), base);
}

std::optional<std::string> module_folder(std::span<const EmbeddedModule> modules, const std::filesystem::path& base) {
  if (modules.empty()) return std::nullopt;
  size_t digest = 0;
  for (const EmbeddedModule& module : modules) {
    const std::string_view text(reinterpret_cast<const char*>(module.bytes.data()), module.bytes.size());
    // Multiplying by 31 makes the order of the modules count; with one module the digest is simply
    // its hash.
    digest = digest * 31 + std::hash<std::string_view>{}(text);
  }
  const std::string folder = (base / fmt::format("{}-{:016x}", modules[0].folder_prefix, digest)).string();
  if (!own_private_folder(folder)) return std::nullopt;
  for (const EmbeddedModule& module : modules) {
    const std::string file = folder + "/" + module.file_name;
    if (!holds(file, module.bytes) && !replace(file, module.bytes)) return std::nullopt;
  }
  return folder;
}

}  // namespace gtk_host
