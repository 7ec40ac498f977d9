#pragma once
// Step blocks: the JSON object that shows one tool-like Codex item (a command, file changes, a search, a
// tool or subagent call, an image) inside an assistant message's "blocks", and the metadata helpers
// around them. Long texts are cut to the characters that begin within their first 4096 bytes.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

inline constexpr size_t output_preview_limit = 4096;
inline constexpr const char* still_running_note = "Still running. No new output yet.";

struct OutputPreview {
  std::string text;
  bool truncated = false;
};
[[nodiscard]] OutputPreview truncate_output_preview(std::string_view text);

// The status when present, else the fallback; "inProgress" reads as "running".
[[nodiscard]] std::string normalize_item_status(const std::optional<std::string>& status, std::string_view fallback);

// "Command", "File changes", ... for the nine kinds; none for any other kind.
[[nodiscard]] std::optional<std::string> step_label_of_kind(std::string_view kind);

// The block of an item (without "type"), or none for items that are not steps.
[[nodiscard]] std::optional<SortedJson> item_to_block(const SortedJson& item, std::string_view fallback_status);

void set_output_preview(SortedJson& block, const OutputPreview& preview);
// The "blocks" array, made an empty array when missing or of another type.
[[nodiscard]] SortedJson& metadata_blocks_mut(SortedJson& metadata);
// The first thinking block, appended as {"thinking": "", "type": "thinking"} when there is none.
[[nodiscard]] SortedJson& thinking_block_mut(SortedJson& metadata);
// Rewrites "activeTools" from the running step blocks (removed when none runs).
void active_tool_labels(SortedJson& metadata);
// The text stored for the live `metadata`: without "details" and "thinking", with "streamSeq" and the
// active tools named, as compact JSON; written from the metadata in place, without a copy of it.
[[nodiscard]] std::string stored_metadata_text(const SortedJson& metadata, uint64_t stream_seq);
// Removes "note" from every step block and turns a "running" one into `status`.
void settle_step_blocks(SortedJson& metadata, std::string_view status);
// Removes "stalled", "lastProgressAt", "stallSummary", and "summary" while it holds the stall text.
void clear_stall_marks(SortedJson& metadata);

// The metadata object of a stored text: anything but a JSON object gives an empty object.
[[nodiscard]] SortedJson parse_message_metadata(const std::optional<std::string>& text);

// The text member of `object`, when `object` is an object and the member a text.
[[nodiscard]] std::optional<std::string> text_member(const SortedJson& object, const char* key);
