/*
 * Reports how far an import has come and refuses one whose volume lacks room for the bytes its
 * archive declares. The free space comes through a probe interface, so the check holds no system
 * call for it and works with whatever implementation the caller passes. Only a measured shortage
 * refuses an import.
 */
#include "exchange/import_progress.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/host.h"

namespace {

constexpr uint64_t import_space_margin = 16ull * 1024 * 1024;

const char* phase_name(ImportPhase phase) {
  switch (phase) {
    case ImportPhase::starting: return "starting";
    case ImportPhase::extracting: return "extracting";
    case ImportPhase::finalizing: return "finalizing";
    case ImportPhase::complete: return "complete";
  }
  return "";
}

}  // namespace

void emit_import_progress(Host& host, const std::string& import_id, ImportPhase phase, uint64_t completed,
                          uint64_t total, const std::optional<std::string>& current_file) {
  try {
    Json payload = Json::object();
    payload["importId"] = import_id;
    payload["phase"] = phase_name(phase);
    payload["completedBytes"] = completed;
    payload["totalBytes"] = total;
    payload["currentFile"] = or_null(current_file);
    host.emit("vsq-import-progress", payload);
  } catch (...) {
    // Progress is advisory; a failure to send it never fails the import.
  }
}

std::optional<uint64_t> StatvfsFreeSpace::available_bytes(const std::filesystem::path& folder) const {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // The product is taken in 128 bits because block count times block size can pass 64 bits; a
  // larger result becomes UINT64_MAX instead of wrapping to a small number.
  unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
  return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

Status check_import_disk_space(const std::filesystem::path& attachments, uint64_t total,
                               const FreeSpaceProbe& probe) {
  std::filesystem::path folder = attachments;
  struct stat info {};
  bool usable = lstat(attachments.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!usable) {
    folder = attachments.parent_path();
    // A bare relative name has an empty parent path, which leaves no folder to measure.
    if (folder.empty()) return {};
  }
  std::optional<uint64_t> available = probe.available_bytes(folder);
  if (!available) return {};
  // Saturating keeps a total near UINT64_MAX from wrapping to a tiny requirement. A total of 0
  // still requires 16777216 bytes.
  uint64_t required = saturating_add(total, import_space_margin);
  if (*available < required)
    return fail(fmt::format("Not enough disk space to import this .vsq file. Need at least {} bytes available.",
                            required));
  return {};
}
