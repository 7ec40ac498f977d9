#pragma once
// Store operations on Workbench messages, runs and the reading of a run's event log (appending events
// is the runtime's). Locking as in workbench_store.h.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "storage/workmate_rows.h"
#include "workbench/store/workbench_records.h"

// A chat's messages, oldest first (an unknown chat gives none).
[[nodiscard]] Result<std::vector<storage::ChatMessage>> list_workbench_messages(Guarded<Database>& db,
                                                                                std::string_view chat_id);
[[nodiscard]] Result<storage::ChatMessage> load_workbench_message(Guarded<Database>& db, std::string_view message_id);
[[nodiscard]] Result<storage::ChatMessage> select_workbench_message(Database& db, std::string_view message_id);
// Stores the message and moves the chat's updated_at to the message's time.
[[nodiscard]] Result<storage::ChatMessage> insert_workbench_message(Guarded<Database>& db, std::string_view chat_id,
                                                                    std::string_view role, std::string_view content,
                                                                    const std::optional<std::string>& metadata);
// Replaces content and metadata (absent metadata stores NULL), reads it back and touches its chat.
[[nodiscard]] Result<storage::ChatMessage> update_workbench_message(Guarded<Database>& db, std::string_view message_id,
                                                                    std::string_view content,
                                                                    const std::optional<std::string>& metadata);

[[nodiscard]] Result<WorkbenchRun> load_workbench_run(Guarded<Database>& db, std::string_view run_id);
[[nodiscard]] Result<WorkbenchRun> select_workbench_run(Database& db, std::string_view run_id);
// A queued "codex" run under the workbench's workspace key of this moment.
[[nodiscard]] Result<WorkbenchRun> insert_workbench_run(Guarded<Database>& db, std::string_view workbench_id,
                                                        const std::optional<std::string>& chat_id,
                                                        const std::optional<std::string>& user_message_id,
                                                        const std::optional<std::string>& assistant_message_id,
                                                        std::string_view prompt);
// Sets the status and updated_at; an absent session id or summary keeps the stored one.
[[nodiscard]] Result<WorkbenchRun> update_workbench_run_status(Guarded<Database>& db, std::string_view run_id,
                                                               std::string_view status,
                                                               const std::optional<std::string>& session_id,
                                                               const std::optional<std::string>& summary);
// A run's events in sequence order (an unknown run gives none).
[[nodiscard]] Result<std::vector<WorkbenchRunEvent>> list_run_events(Guarded<Database>& db, std::string_view run_id);

// Every run whose status is not final (completed, failed, interrupted), oldest first.
[[nodiscard]] Result<std::vector<WorkbenchRun>> list_unfinished_runs(Guarded<Database>& db);

// The runs of a workspace key, newest first (the run listing of a workbench's folder).
[[nodiscard]] Result<std::vector<WorkbenchRun>> list_runs_for_workspace_key(Database& db, std::string_view key);

[[nodiscard]] Result<std::vector<storage::ChatMessage>> collect_workbench_message_rows(Statement& query);
[[nodiscard]] Result<std::vector<WorkbenchRun>> collect_workbench_run_rows(Statement& query);
