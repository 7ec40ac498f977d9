#pragma once
// The notifications of a Workbench server's turn, handled one at a time on its stdout reader thread:
// the turn id, streamed text and thinking, step blocks and item output, progress marks, run events and
// the end of the run. Nothing here fails towards the reader; and nothing waits for a server reply.
#include <string_view>

#include "core/json.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

void handle_codex_notification(WorkbenchApp& app, WorkbenchSession& session, std::string_view method,
                               const SortedJson& message);
