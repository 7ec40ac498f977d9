#pragma once
// The numbered run-event log of a Workbench run and the message and stream events. Nothing here reports
// failure to its caller: a record, status change or event that cannot be made is dropped, and the
// remaining steps still run.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/guarded.h"
#include "core/json.h"
#include "platform/host.h"
#include "storage/sqlite.h"
#include "storage/workmate_rows.h"
#include "workbench/store/workbench_record.h"

// The eleven types that are stored and move the run's status.
[[nodiscard]] bool is_recorded_run_event(std::string_view type);

// Stores a recorded event as the run's next sequence number (numbered and inserted in one hold of the
// database lock), moves the run's status, sends "workbench-file-updated" for each path of a
// "files.changed", then "workbench-run-event". Any other type has no effect.
void append_run_event(Host& host, Guarded<Database>& db, const std::string& run_id, const Workbench& workbench,
                      const SortedJson& payload);

// "workbench-message-updated" once for every Workbench that links the chat's folder, or once for
// `workbench_id` when the chat cannot be read, has no key or no Workbench links its folder.
void emit_workbench_message_updated(Host& host, Guarded<Database>& db, std::string_view workbench_id,
                                    std::string_view chat_id, std::string_view kind,
                                    const storage::ChatMessage& message);

// One "workbench-message-stream" {chatId, eventType, messageId, payload, seq, workbenchId}.
void emit_workbench_message_stream(Host& host, std::string_view workbench_id, std::string_view chat_id,
                                   std::string_view message_id, std::string_view event_type, uint64_t seq,
                                   const SortedJson& payload);
// The same with the payload already written as compact JSON text, keys in order.
void emit_workbench_message_stream_text(Host& host, std::string_view workbench_id, std::string_view chat_id,
                                        std::string_view message_id, std::string_view event_type, uint64_t seq,
                                        std::string_view payload_text);
