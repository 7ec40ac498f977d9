#pragma once
// Import of a canvas file (.vsq) as a new idea: its attachments are copied through a private staging
// folder inside the attachments folder, the content's archive paths become the new file paths, and the
// idea is stored with one attachment row per copied file.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/guarded.h"
#include "core/result.h"
#include "exchange/import_control.h"
#include "exchange/import_progress.h"
#include "storage/records.h"
#include "storage/sqlite.h"

class Host;

// The places where an import tests whether it was cancelled.
enum class ImportCheckpoint { start, planning, entry, piece, move };

struct ImportContext {
  Host& host;  // progress and "idea_created" go out through it
  Guarded<Database>& db;
  CancelledImports& cancelled_imports;
  const FreeSpaceProbe& free_space;
  // Runs just before each cancel test; tests use it to cancel at a chosen point.
  std::function<void(ImportCheckpoint)> before_cancel_test = {};
  // The per-piece "extracting" events go out at most once per interval; the last piece's always does.
  std::chrono::milliseconds progress_interval = std::chrono::milliseconds(250);
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

struct ImportRequest {
  std::string input_path;
  std::optional<std::string> group_id;
  std::optional<std::string> import_id;
};

// Every failure ends the import with one error text and leaves no idea, no moved file and no staging
// folder behind. Final names are chosen while planning, each distinct from the others of the import, and
// taken with a rename that never replaces an existing file: a name taken meanwhile by anyone else is
// chosen again, and the content names the file where it really went.
[[nodiscard]] Result<Idea> import_vsq_archive(const ImportContext& context, const ImportRequest& request);
