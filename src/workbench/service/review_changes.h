#pragma once
// A changed file offered for review, undo and redo (from a run's stored changes or from the working
// tree), its match against the disk, and the guarded writer that puts one side of a set of changes back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/text_decoding.h"
#include "workbench/store/workbench_records.h"

struct WorkbenchReviewChange {
  std::string path;  // relative to the linked folder; for a move, the new path
  std::string status;  // "added", "deleted", "renamed", "untracked" or "modified"
  std::string kind;    // "add", "update", "delete" or "rename"; only "rename" is matched differently
  std::optional<std::string> original_path;
  std::optional<std::string> before;  // absent: the file did not exist
  std::optional<std::string> after;   // absent: the file does not exist
  // How a run's file held each side's text, so that undo and redo write its exact bytes back.
  TextEncoding before_encoding = TextEncoding::utf8;
  TextEncoding after_encoding = TextEncoding::utf8;
  // A side whose file is no text in any encoding: its exact bytes, which undo and redo write and compare.
  std::optional<std::string> before_bytes;
  std::optional<std::string> after_bytes;
  // A side that is a symbolic link: its text is where the link points, as git keeps a link.
  bool before_link = false;
  bool after_link = false;
};

struct WorkbenchRunChangeState {
  bool has_changes = false;
  bool can_undo = false;
  bool can_redo = false;
  std::string current_state = "empty";  // "applied", "undone", "diverged" or "empty"
};

enum class ChangeSide { before, after };
enum class ApplyDirection { undo, redo };

// Keys path, status, kind, originalPath, before, after, absent values null.
[[nodiscard]] Json to_json(const WorkbenchReviewChange& change);
[[nodiscard]] Json review_changes_to_json(const std::vector<WorkbenchReviewChange>& changes);
[[nodiscard]] Json to_json(const WorkbenchRunChangeState& state);

[[nodiscard]] Result<WorkbenchRunChangeState> run_change_state(const WorkbenchWorkspaceRef& workspace,
                                                               const std::vector<WorkbenchReviewChange>& changes);

// The distinct relative paths the changes touch, each change's path then its original path.
[[nodiscard]] std::vector<std::string> path_set(const std::vector<WorkbenchReviewChange>& changes);
// All changes without a path; with one, those whose path equals it byte for byte, else
// "That file no longer has changes to undo.".
[[nodiscard]] Result<std::vector<WorkbenchReviewChange>> select_change_for_path(
    const std::vector<WorkbenchReviewChange>& changes, const std::optional<std::string>& relative_path);

// Verifies that every change is in the state it leaves, saves the current bytes of every path, writes
// the other side, and on any failure puts the saved bytes back. An undo inside a work tree also stages
// the restored paths. A link at a path is the link: it is compared, replaced and removed, never followed.
[[nodiscard]] Status apply_run_changes(const WorkbenchWorkspaceRef& workspace,
                                       const std::vector<WorkbenchReviewChange>& changes, ApplyDirection direction);
