#pragma once
// The Workbench events that the workspace and the record commands send. Payloads are objects built at
// run time, so their members, records inside them included, are written in ascending key order. Sending
// never fails towards the caller.
#include <string_view>

#include "core/guarded.h"
#include "core/json.h"
#include "platform/host.h"
#include "storage/sqlite.h"
#include "workbench/store/workbench_record.h"

// "workbench-file-updated" {relativePath, source, workbenchId, workspacePath (the locator path as stored)}.
void emit_workbench_file_updated(Host& host, const Workbench& workbench, std::string_view relative_path,
                                 std::string_view source);

// "workbench-chat-updated" once for every workbench that links the chat's folder (ids sorted, each once);
// for a chat with the empty key, or when that lookup fails, once for `workbench_id`.
void emit_workbench_chat_updated(Host& host, Guarded<Database>& db, std::string_view workbench_id,
                                 std::string_view kind, const WorkbenchChat& chat, std::string_view chat_id);
