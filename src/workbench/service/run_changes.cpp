/*
 * Turns the JSON payload of a run's stored event back into review changes, then lists them,
 * compares them with the disk or writes one side of them back. A request starts from a run id: the
 * run names its workbench, the workbench holds the linked folder, and the run's events hold the
 * changes. Undo and redo share one function and differ in direction and messages; file updates are
 * announced after the write has succeeded. The disk work itself is left to the functions of
 * review_changes.h.
 */
#include "workbench/service/run_changes.h"

#include <algorithm>

#include "core/base64.h"

#include "workbench/events/workbench_events.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"

namespace {

// A missing key, a null and a value of another type all give nullopt, so a payload that writes
// absent sides as null reads the same as one that omits them.
std::optional<std::string> text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The caller must have checked that "path" is a string, since at() and get() throw otherwise; the
// other members may be missing. A missing "before" or "after" stays absent, which means no file on
// that side, while an empty string is an empty file.
WorkbenchReviewChange change_from_payload(const Json& element) {
  WorkbenchReviewChange change;
  change.path = element.at("path").get<std::string>();
  change.kind = text_member(element, "kind").value_or("update");
  change.status = change.kind == "add" ? "added" : change.kind == "delete" ? "deleted" : "modified";
  change.before = text_member(element, "before");
  change.after = text_member(element, "after");
  auto encoding = [&](const char* key) {
    auto name = text_member(element, key);
    // An unknown encoding name falls back to UTF-8, the same as a missing one.
    return name ? text_encoding_named(*name).value_or(TextEncoding::utf8) : TextEncoding::utf8;
  };
  change.before_encoding = encoding("beforeEncoding");
  change.after_encoding = encoding("afterEncoding");
  // Only with its text: a side without a file has no bytes either.
  auto bytes = [&](const char* key, const std::optional<std::string>& text) -> std::optional<std::string> {
    auto encoded = text_member(element, key);
    if (!encoded || !text) return std::nullopt;
    auto decoded = base64_decode(*encoded);
    return decoded ? std::optional<std::string>(std::move(*decoded)) : std::nullopt;
  };
  change.before_bytes = bytes("beforeBytes", change.before);
  change.after_bytes = bytes("afterBytes", change.after);
  auto link = [&](const char* key) {
    auto it = element.find(key);
    return it != element.end() && it->is_boolean() && it->get<bool>();
  };
  // Tests that the side exists, not that its text is non-empty, so a flag on an absent side is
  // dropped.
  change.before_link = change.before && link("beforeLink");
  change.after_link = change.after && link("afterLink");
  return change;
}

struct LoadedRun {
  WorkbenchRun run;
  Workbench workbench;
  std::vector<WorkbenchReviewChange> changes;
};

Result<LoadedRun> load_run_with_changes(Guarded<Database>& db, std::string_view run_id) {
  WorkbenchRun run = TRY(load_workbench_run(db, run_id));
  Workbench workbench = TRY(load_workbench(db, run.workbench_id));
  std::vector<WorkbenchRunEvent> events = TRY(list_run_events(db, run_id));
  std::vector<WorkbenchReviewChange> changes = TRY(load_run_changes(events));
  return LoadedRun{std::move(run), std::move(workbench), std::move(changes)};
}

Status apply_stored_changes(Guarded<Database>& db, Host& host, std::string_view run_id,
                            const std::optional<std::string>& relative_path, ApplyDirection direction) {
  bool undo = direction == ApplyDirection::undo;
  LoadedRun loaded = TRY(load_run_with_changes(db, run_id));
  if (loaded.changes.empty()) return fail("This turn did not change any files.");
  // The whole run is checked first so that a refusal can say why: already undone or applied, or
  // changed since. For one file this is skipped, and select_change_for_path and apply_run_changes
  // do the refusing.
  if (!relative_path) {
    WorkbenchRunChangeState state = TRY(run_change_state(loaded.workbench.workspace, loaded.changes));
    if (undo && !state.can_undo) {
      if (state.current_state == "empty") return fail("This turn did not change any files.");
      if (state.current_state == "undone") return fail("This turn is already undone.");
      return fail("This turn can't be undone anymore because those files changed again after Codex edited them.");
    }
    if (!undo && !state.can_redo) {
      if (state.current_state == "empty") return fail("This turn did not change any files.");
      if (state.current_state == "applied") return fail("This turn is already applied.");
      return fail("This turn can't be redone anymore because those files changed again after Codex edited them.");
    }
  }
  std::vector<WorkbenchReviewChange> selected = TRY(select_change_for_path(loaded.changes, relative_path));
  TRY(apply_run_changes(loaded.workbench.workspace, selected, direction));
  for (const std::string& path : path_set(selected))
    emit_workbench_file_updated(host, loaded.workbench, path, undo ? "run-undo" : "run-redo");
  return {};
}

}  // namespace

Result<std::vector<WorkbenchReviewChange>> load_run_changes(const std::vector<WorkbenchRunEvent>& events) {
  // Searching from the back finds the last such event in the list; earlier ones are ignored, not
  // merged.
  auto last = std::find_if(events.rbegin(), events.rend(),
                           [](const WorkbenchRunEvent& event) { return event.event_type == "files.changed"; });
  if (last == events.rend()) return std::vector<WorkbenchReviewChange>();
  auto payload = parse_json(last->payload);
  if (!payload) return fail("Failed to read stored run changes: " + payload.error());
  std::vector<WorkbenchReviewChange> changes;
  // Valid JSON of another shape counts as no changes, unlike text that does not parse, which is an
  // error.
  if (!payload->is_object()) return changes;
  auto list = payload->find("changes");
  if (list == payload->end() || !list->is_array()) return changes;
  for (const Json& element : *list)
    if (element.is_object() && text_member(element, "path")) changes.push_back(change_from_payload(element));
  return changes;
}

Result<Json> workbench_get_run_review_changes(Guarded<Database>& db, std::string_view run_id) {
  // The run itself is not used; loading it makes an unloadable run an error instead of an empty
  // list.
  TRY(load_workbench_run(db, run_id));
  std::vector<WorkbenchRunEvent> events = TRY(list_run_events(db, run_id));
  return review_changes_to_json(TRY(load_run_changes(events)));
}

Result<WorkbenchRunChangeState> workbench_get_run_change_state_worker(Guarded<Database>& db, std::string_view run_id,
                                                                      const std::optional<std::string>& relative_path) {
  LoadedRun loaded = TRY(load_run_with_changes(db, run_id));
  // With a path, the state describes that file alone, so it can differ from the state of the whole
  // run.
  std::vector<WorkbenchReviewChange> selected = TRY(select_change_for_path(loaded.changes, relative_path));
  return run_change_state(loaded.workbench.workspace, selected);
}

Status workbench_undo_run_changes(Guarded<Database>& db, Host& host, std::string_view run_id,
                                  const std::optional<std::string>& relative_path) {
  return apply_stored_changes(db, host, run_id, relative_path, ApplyDirection::undo);
}

Status workbench_redo_run_changes(Guarded<Database>& db, Host& host, std::string_view run_id,
                                  const std::optional<std::string>& relative_path) {
  return apply_stored_changes(db, host, run_id, relative_path, ApplyDirection::redo);
}

// The limit counts collected paths, not elements seen: with limit 2, a number followed by objects
// with the paths a, b and c gives a and b. Duplicates are kept.
std::vector<std::string> collect_change_paths(const Json& values, size_t limit) {
  std::vector<std::string> paths;
  if (!values.is_array()) return paths;
  for (const Json& element : values) {
    if (paths.size() >= limit) break;
    if (!element.is_object()) continue;
    if (auto path = text_member(element, "path")) paths.push_back(std::move(*path));
  }
  return paths;
}
