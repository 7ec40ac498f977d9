#include "workbench/workspace/workspace_files.h"

#include "core/text_decoding.h"
#include "workbench/events/workbench_events.h"
#include "workbench/service/review_changes.h"
#include "workbench/store/workbench_store.h"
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
  TRY(write_or_delete_file(path, std::string(contents)));
  emit_workbench_file_updated(host, workbench, relative_path, "manual-save");
  return {};
}
