/*
 * Turns Codex items into the JSON step blocks of a message and maintains the metadata that holds
 * them. The `kinds` table decides which items become blocks and supplies their labels and active
 * tool names. item_to_block builds a new block from an item, leaving out optional members of an
 * unexpected type. The other helpers then edit the metadata in place: they find or create blocks,
 * settle them and derive the active tools from those still running. Storing writes selected
 * members straight to text and leaves the live metadata unchanged.
 */
#include "workbench/runtime/step_blocks.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "codex/reply_table.h"
#include "core/unicode_text.h"
#include "workbench/store/workbench_record.h"

namespace {

// One row per step type: `kind` is compared with an item's "type", and the other two are display
// texts. A new row also needs a branch in item_to_block if its blocks should carry more than the
// common members.
struct Kind {
  const char* kind;
  const char* label;
  const char* active_tool;  // nullptr: never named as an active tool
};
constexpr Kind kinds[] = {
    {"plan", "Plan", nullptr},
    {"commandExecution", "Command", "Running command"},
    {"webSearch", "Web search", "Searching the web"},
    {"imageView", "Image", "Reading an image"},
    {"collabAgentToolCall", "Subagent", "Working with a subagent"},
    {"fileChange", "File changes", "Applying file changes"},
    {"mcpToolCall", "Tool", "Using a tool"},
    {"dynamicToolCall", "Tool", "Using a tool"},
    {"imageGeneration", "Image generation", "Generating an image"},
};

// The match is exact, including case. The result points into the constant table, so it stays
// valid.
const Kind* find_kind(std::string_view kind) {
  for (const Kind& k : kinds)
    if (kind == k.kind) return &k;
  return nullptr;
}

void copy_text(SortedJson& block, const SortedJson& item, const char* from, const char* to) {
  if (auto text = text_member(item, from)) block[to] = *text;
}

// Empty text adds no member. "truncated" belongs to the whole block, whichever member was cut, and
// is only ever added here, which suits a freshly built block.
void copy_preview(SortedJson& block, const SortedJson& item, const char* from, const char* to) {
  auto text = text_member(item, from);
  if (!text) return;
  OutputPreview preview = truncate_output_preview(*text);
  if (!preview.text.empty()) block[to] = preview.text;
  if (preview.truncated) block["truncated"] = true;
}

std::vector<std::string> change_paths(const SortedJson& changes, size_t limit) {
  std::vector<std::string> out;
  for (const SortedJson& change : changes) {
    // The limit counts collected paths, so a change without a text "path" uses up no place.
    if (out.size() >= limit) break;
    if (auto path = text_member(change, "path")) out.push_back(*path);
  }
  return out;
}

}  // namespace

std::optional<std::string> text_member(const SortedJson& object, const char* key) {
  // Types are checked before the value is read, because a get of the wrong type would throw;
  // {"path": 5} gives none for "path".
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

OutputPreview truncate_output_preview(std::string_view text) {
  if (text.size() <= output_preview_limit) return {std::string(text), false};
  // A three-byte character starting at byte 4095 moves the cut from 4096 to 4098, so the result
  // can be slightly longer than the limit.
  size_t cut = output_preview_limit;
  // Keep the character that begins before the limit whole: move past its continuation bytes.
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  return {std::string(text.substr(0, cut)), true};
}

std::string normalize_item_status(const std::optional<std::string>& status, std::string_view fallback) {
  std::string value = status ? *status : std::string(fallback);
  // The fallback goes through the same mapping, so a fallback of "inProgress" also becomes
  // "running".
  return value == "inProgress" ? "running" : value;
}

std::optional<std::string> step_label_of_kind(std::string_view kind) {
  if (const Kind* k = find_kind(kind)) return std::string(k->label);
  return std::nullopt;
}

std::optional<SortedJson> item_to_block(const SortedJson& item, std::string_view fallback_status) {
  auto id = text_member(item, "id");
  auto type = text_member(item, "type");
  // A block needs both: the id becomes "itemId" and the type selects the table row. Having read
  // them also proves that `item` is an object for the lookups below.
  if (!id || !type) return std::nullopt;
  std::string status = normalize_item_status(text_member(item, "status"), fallback_status);
  const Kind* kind = find_kind(*type);
  if (!kind) return std::nullopt;
  SortedJson block = {{"itemId", *id}, {"kind", *type}, {"label", kind->label}, {"status", status}};
  std::string_view t = *type;
  if (t == "plan") {
    auto text = text_member(item, "text");
    if (text && !is_unicode_whitespace_only(*text)) block["text"] = *text;
  } else if (t == "commandExecution") {
    copy_text(block, item, "command", "command");
    copy_text(block, item, "cwd", "cwd");
    copy_preview(block, item, "aggregatedOutput", "outputPreview");
    // An unsigned value above the int64 maximum would change its value in the conversion, so
    // 9223372036854775808 is left out.
    if (auto code = item.find("exitCode"); code != item.end() && code->is_number_integer() &&
        !(code->is_number_unsigned() && code->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
      block["exitCode"] = code->get<int64_t>();
    // The JSON library keeps signed and unsigned integers apart, so both forms are accepted: 250
    // is stored either way, while -1 is left out.
    if (auto ms = item.find("durationMs"); ms != item.end() && ms->is_number_unsigned())
      block["durationMs"] = ms->get<uint64_t>();
    else if (ms != item.end() && ms->is_number_integer() && ms->get<int64_t>() >= 0)
      block["durationMs"] = static_cast<uint64_t>(ms->get<int64_t>());
  } else if (t == "webSearch") {
    copy_text(block, item, "query", "query");
  } else if (t == "imageView") {
    copy_text(block, item, "path", "path");
  } else if (t == "collabAgentToolCall") {
    copy_text(block, item, "tool", "tool");
    copy_preview(block, item, "prompt", "text");
  } else if (t == "fileChange") {
    if (auto changes = item.find("changes"); changes != item.end() && changes->is_array()) {
      // The count covers all changes although the paths are capped: 20 changes with paths give a
      // count of 20 and 16 paths.
      block["changedFileCount"] = changes->size();
      auto paths = change_paths(*changes, 16);
      if (!paths.empty()) block["paths"] = paths;
    }
  } else if (t == "mcpToolCall") {
    copy_text(block, item, "server", "server");
    copy_text(block, item, "tool", "tool");
  } else if (t == "dynamicToolCall") {
    copy_text(block, item, "tool", "tool");
  } else if (t == "imageGeneration") {
    copy_preview(block, item, "revisedPrompt", "text");
  }
  return block;
}

// Sets or removes both members, so a block that is updated again keeps no old preview or
// "truncated" mark from an earlier call.
void set_output_preview(SortedJson& block, const OutputPreview& preview) {
  if (preview.text.empty()) block.erase("outputPreview");
  else block["outputPreview"] = preview.text;
  if (preview.truncated) block["truncated"] = true;
  else block.erase("truncated");
}

// Replaces metadata that is not an object, dropping what it held. The reference points into
// `metadata` and must not outlive it or a replacement of "blocks".
SortedJson& metadata_blocks_mut(SortedJson& metadata) {
  if (!metadata.is_object()) metadata = SortedJson::object();
  auto& blocks = metadata["blocks"];
  if (!blocks.is_array()) blocks = SortedJson::array();
  return blocks;
}

// The reference points to an array element, so appending another block can invalidate it; fetch it
// again after such a change.
SortedJson& thinking_block_mut(SortedJson& metadata) {
  SortedJson& blocks = metadata_blocks_mut(metadata);
  for (SortedJson& block : blocks)
    if (text_member(block, "type") == "thinking") return block;
  blocks.push_back({{"thinking", ""}, {"type", "thinking"}});
  return blocks.back();
}

namespace {

// The active tools named by the running steps, in the order they first appear.
std::vector<std::string> active_tool_names(const SortedJson& metadata) {
  std::vector<std::string> labels;
  auto blocks = metadata.is_object() ? metadata.find("blocks") : metadata.end();
  if (metadata.is_object() && blocks != metadata.end() && blocks->is_array()) {
    for (const SortedJson& block : *blocks) {
      if (text_member(block, "type") != "step" || text_member(block, "status") != "running") continue;
      auto kind = text_member(block, "kind");
      const Kind* k = kind ? find_kind(*kind) : nullptr;
      if (!k || !k->active_tool) continue;
      // Compared by text, since several steps, and even two kinds, can share a name: a running
      // mcpToolCall and dynamicToolCall together give one "Using a tool".
      if (std::find(labels.begin(), labels.end(), k->active_tool) == labels.end()) labels.push_back(k->active_tool);
    }
  }
  return labels;
}

}  // namespace

void active_tool_labels(SortedJson& metadata) {
  std::vector<std::string> labels = active_tool_names(metadata);
  if (!metadata.is_object()) return;
  if (labels.empty()) metadata.erase("activeTools");
  else metadata["activeTools"] = labels;
}

std::string stored_metadata_text(const SortedJson& metadata, uint64_t stream_seq) {
  if (!metadata.is_object()) {
    SortedJson stored = metadata;
    stored["streamSeq"] = stream_seq;
    return codex::compact_text(stored);
  }
  // The members as a copy would hold them, in key order; the values are written where they are.
  const SortedJson seq(stream_seq);
  std::vector<std::string> labels = active_tool_names(metadata);
  const SortedJson tools = labels.empty() ? SortedJson(nullptr) : SortedJson(labels);
  // Holds views and pointers into `metadata`, `seq` and `tools`, so none of them may change before
  // the text is finished.
  std::vector<std::pair<std::string_view, const SortedJson*>> members;
  members.reserve(metadata.size() + 2);
  for (auto it = metadata.begin(); it != metadata.end(); ++it) {
    const std::string& key = it.key();
    // The last two are skipped because they are added afresh below; copying them too would write a
    // key twice, with an outdated value.
    if (key == "details" || key == "thinking" || key == "streamSeq" || key == "activeTools") continue;
    members.emplace_back(key, &*it);
  }
  members.emplace_back("streamSeq", &seq);
  if (!labels.empty()) members.emplace_back("activeTools", &tools);
  // The two added members sit at the end until sorted: blocks, status, streamSeq, activeTools
  // becomes activeTools, blocks, status, streamSeq.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text = "{";
  for (const auto& [key, value] : members) {
    // The text starts as "{", so a length above 1 means a member has already been written and a
    // comma is due.
    if (text.size() > 1) text += ',';
    text += codex::compact_text(SortedJson(std::string(key)));
    text += ':';
    text += codex::compact_text(*value);
  }
  text += '}';
  return text;
}

// Steps that already ended keep their status and lose only the note. "activeTools" is not touched,
// so it still reflects the earlier statuses until active_tool_labels runs.
void settle_step_blocks(SortedJson& metadata, std::string_view status) {
  if (!metadata.is_object() || !metadata.contains("blocks") || !metadata["blocks"].is_array()) return;
  for (SortedJson& block : metadata["blocks"]) {
    if (text_member(block, "type") != "step") continue;
    block.erase("note");
    if (text_member(block, "status") == "running") block["status"] = std::string(status);
  }
}

void clear_stall_marks(SortedJson& metadata) {
  if (!metadata.is_object()) return;
  // Copied before the erasures because the last line compares it with "summary": an equal summary
  // goes too, while one written since by something else stays.
  auto stall = text_member(metadata, "stallSummary");
  metadata.erase("stalled");
  metadata.erase("lastProgressAt");
  metadata.erase("stallSummary");
  if (stall && text_member(metadata, "summary") == stall) metadata.erase("summary");
}

SortedJson parse_message_metadata(const std::optional<std::string>& text) {
  if (!text) return SortedJson::object();
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so ends as the empty object.
  SortedJson parsed = SortedJson::parse(*text, nullptr, false);
  return parsed.is_object() ? parsed : SortedJson::object();
}
