#pragma once
// Starting a Workbench's Codex App Server: the process, its six threads (stdout reader, stderr reader,
// exit watcher, stream flusher, stall watchdog, idle reaper) and the initialize handshake.
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

// A started, initialised session; not yet in the session map. A server whose handshake fails is stopped.
[[nodiscard]] Result<std::shared_ptr<WorkbenchSession>> spawn_workbench_app_server(WorkbenchApp& app,
                                                                                   const std::string& workbench_id,
                                                                                   const std::filesystem::path& folder);

// Bounded copy of a line for the output tails (and so for the stall log): at most 4096 bytes, marked.
[[nodiscard]] std::string tail_entry(std::string_view text);
// The tail entry of a line of standard output: its message as compact JSON, bounded as `tail_entry`.
[[nodiscard]] std::string stdout_tail_text(const StdoutTailLine& line);
