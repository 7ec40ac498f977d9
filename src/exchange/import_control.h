#pragma once
// Cancellation of running imports and the one-shot hand-over of a file named at start-up. Both work on
// parts of the application state that the caller passes in.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/guarded.h"
#include "core/result.h"

using CancelledImports = Guarded<std::unordered_set<std::string>>;
using PendingVsqPath = Guarded<std::optional<std::string>>;

// The id of an import: the caller's id without surrounding white space, or a new UUID when that is
// absent or empty.
[[nodiscard]] std::string resolve_import_id(const std::optional<std::string>& requested);

// Fails with "Import cancelled." when the id was cancelled, and also when the set is unusable.
[[nodiscard]] Status check_import_cancelled(CancelledImports& cancelled, const std::string& import_id);

// Forgets a cancel of the id; does nothing when the set is unusable.
void release_import_slot(CancelledImports& cancelled, const std::string& import_id) noexcept;

// Releases its import id however the import ends.
class ImportSlotGuard {
 public:
  ImportSlotGuard(CancelledImports& cancelled, std::string import_id)
      : cancelled_(cancelled), import_id_(std::move(import_id)) {}
  ~ImportSlotGuard() { release_import_slot(cancelled_, import_id_); }
  ImportSlotGuard(const ImportSlotGuard&) = delete;
  ImportSlotGuard& operator=(const ImportSlotGuard&) = delete;
  [[nodiscard]] const std::string& import_id() const { return import_id_; }

 private:
  CancelledImports& cancelled_;
  std::string import_id_;
};

// Marks an import as cancelled; it need not be running.
[[nodiscard]] Status cancel_vsq_import(CancelledImports& cancelled, std::string_view import_id);

// The pending path, once; null afterwards and when the part is unusable.
[[nodiscard]] std::optional<std::string> take_pending_vsq_path(PendingVsqPath& pending);
