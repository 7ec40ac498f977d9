/*
 * Import ids tie a cancel request to its import: both sides trim the id the same way, the request
 * puts it in a locked set, and the import is checked against that set until its slot is released.
 */
#include "exchange/import_control.h"

#include <utility>

#include "core/uuid.h"
#include "core/unicode_text.h"

namespace {

constexpr const char* import_cancelled_text = "Import cancelled.";

}  // namespace

std::string resolve_import_id(const std::optional<std::string>& requested) {
  if (requested) {
    std::string_view trimmed = trim_unicode_whitespace(*requested);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return new_uuid_v4();
}

Status check_import_cancelled(CancelledImports& cancelled, const std::string& import_id) {
  auto held = cancelled.lock();
  if (!held || (*held)->contains(import_id)) return fail(import_cancelled_text);
  return {};
}

void release_import_slot(CancelledImports& cancelled, const std::string& import_id) noexcept {
  // The destructor of ImportSlotGuard calls this, and an exception leaving a noexcept function
  // would end the process.
  try {
    if (auto held = cancelled.lock()) (*held)->erase(import_id);
  } catch (...) {
    // Nothing to do: a set that cannot be changed keeps the id.
  }
}

Status cancel_vsq_import(CancelledImports& cancelled, std::string_view import_id) {
  std::string_view trimmed = trim_unicode_whitespace(import_id);
  if (trimmed.empty()) return fail("Import id is required.");
  auto held = TRY(cancelled.lock());
  // A repeated cancel changes nothing, since the set holds an id once.
  held->emplace(trimmed);
  return {};
}

std::optional<std::string> take_pending_vsq_path(PendingVsqPath& pending) {
  auto held = pending.lock();
  if (!held) return std::nullopt;
  // Read and cleared under one lock, so two callers cannot both get the path.
  return std::exchange(**held, std::nullopt);
}
