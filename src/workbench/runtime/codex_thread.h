#pragma once
// The Codex thread of a chat on its Workbench's server: reused while the server lives, otherwise started
// anew with the chat's history carried over as a transcript.
#include <string>
#include <utility>

#include "core/result.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

// (thread id, the text the turn sends).
[[nodiscard]] Result<std::pair<std::string, std::string>> ensure_codex_session(WorkbenchApp& app,
                                                                               WorkbenchSession& session,
                                                                               const std::string& prompt,
                                                                               const RunSettings& settings);
// The chat's messages as a transcript ending in the current question; the prompt itself when fewer than
// two messages count (steering messages and blank answers do not).
[[nodiscard]] Result<std::string> build_transcript_prompt(WorkbenchApp& app, const std::string& chat_id,
                                                          const std::string& excluded_message_id,
                                                          const std::string& prompt);
