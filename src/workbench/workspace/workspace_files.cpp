/*
 * Serves the editor's file operations. Each one loads the workbench from the database, has the
 * relative path checked against the linked folder and only then touches the disk; writes go
 * through the stricter check for editable paths. Opening a file hands out a digest of its bytes,
 * and a save compares that digest with the file's present one before replacing anything. No state
 * is kept here between the two calls, so the caller has to carry the digest from one to the other.
 */
#include "workbench/workspace/workspace_files.h"

#include <sodium.h>

#include "core/text_decoding.h"
#include "workbench/events/workbench_events.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/workspace_entries.h"
#include "workbench/workspace/workspace_paths.h"

Result<std::vector<WorkspaceFileNode>> workbench_list_files_worker(Guarded<Database>& db, std::string_view workbench_id) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  std::filesystem::path folder = TRY(resolve_workspace_folder(workbench.workspace));
  return list_folder_tree(folder, folder);
}

Result<std::string> workbench_read_file_worker(Guarded<Database>& db, std::string_view workbench_id,
                                               std::string_view relative_path) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  std::filesystem::path path = TRY(check_relative_path(workbench.workspace, relative_path));
  return read_workspace_text(path);
}

Status workbench_write_file(Guarded<Database>& db, Host& host, std::string_view workbench_id,
                            std::string_view relative_path, std::string_view contents) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  std::filesystem::path path = TRY(check_editable_relative_path(workbench.workspace, relative_path));
  // The optional is always set here, so empty contents write an empty file; only an absent text
  // would delete it.
  TRY(write_or_delete_file(path, std::string(contents)));
  emit_workbench_file_updated(host, workbench, relative_path, "manual-save");
  return {};
}

std::string file_version(std::string_view bytes) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  // Two hex digits for each byte plus the NUL that sodium_bin2hex appends: a 32-byte digest needs
  // 65 characters.
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

Json to_json(const EditorFile& file) {
  return Json{{"text", file.text}, {"isText", file.is_text}, {"version", file.version}};
}

Json to_json(const EditorSave& save) {
  return Json{{"saved", save.saved}, {"version", save.version ? Json(*save.version) : Json(nullptr)}};
}

Result<EditorFile> workbench_open_file_worker(Guarded<Database>& db, std::string_view workbench_id,
                                              std::string_view relative_path) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  std::filesystem::path path = TRY(check_relative_path(workbench.workspace, relative_path));
  std::string bytes = TRY(read_workspace_bytes(path));
  // The version covers the raw bytes, not the decoded text, so a change that decoding would hide
  // still alters it.
  EditorFile file{.text = {}, .is_text = false, .version = file_version(bytes)};
  // A text whose saving would not give these bytes back, or one with NUL (binary formats), is no text
  // to edit.
  if (auto exact = decode_exactly(bytes); exact && exact->text.find('\0') == std::string::npos) {
    file.text = std::move(exact->text);
    file.is_text = true;
  } else {
    file.text = decode_text_bytes(bytes);
  }
  return file;
}

Result<EditorSave> workbench_save_file(Guarded<Database>& db, Host& host, std::string_view workbench_id,
                                       std::string_view relative_path, std::string_view contents,
                                       const std::optional<std::string>& expected_version) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  std::filesystem::path path = TRY(check_editable_relative_path(workbench.workspace, relative_path));
  if (expected_version) {
    std::optional<std::string> current;
    // A missing file leaves `current` empty, which never equals a set expected version: a file
    // deleted since it was opened is reported as unsaved with no version, not created again.
    if (something_exists(path)) current = file_version(TRY(read_workspace_bytes(path)));
    if (current != expected_version) return EditorSave{.saved = false, .version = current};
  }
  TRY(write_or_delete_file(path, std::string(contents)));
  emit_workbench_file_updated(host, workbench, relative_path, "manual-save");
  // Hashing `contents` gives the new file's version without reading it back, because the bytes are
  // written unchanged; it can serve as the next expected version.
  return EditorSave{.saved = true, .version = file_version(contents)};
}
