#pragma once
// The "vsq-import-progress" event and the free-space test of imports.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

class Host;

enum class ImportPhase { starting, extracting, finalizing, complete };

// Sends {importId, phase, completedBytes, totalBytes, currentFile} to every window; never fails.
void emit_import_progress(Host& host, const std::string& import_id, ImportPhase phase, uint64_t completed,
                          uint64_t total, const std::optional<std::string>& current_file);

// The free bytes available to this user on the volume holding a folder, or nothing when the system
// cannot say.
class FreeSpaceProbe {
 public:
  virtual ~FreeSpaceProbe() = default;
  [[nodiscard]] virtual std::optional<uint64_t> available_bytes(const std::filesystem::path& folder) const = 0;
};

// statvfs: f_bavail blocks of f_frsize bytes.
class StatvfsFreeSpace : public FreeSpaceProbe {
 public:
  [[nodiscard]] std::optional<uint64_t> available_bytes(const std::filesystem::path& folder) const override;
};

// Passes when the volume of the attachments folder (or of its parent, when the folder is missing, not a
// folder or a symbolic link) has `total` + 16 MiB free; passes too when nothing can be measured.
[[nodiscard]] Status check_import_disk_space(const std::filesystem::path& attachments, uint64_t total,
                                             const FreeSpaceProbe& probe);

[[nodiscard]] inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}
