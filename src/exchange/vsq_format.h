#pragma once
// The records of a canvas file: "manifest.json", "idea.json" and "attachment-map.json", written after
// the attachment entries, and the limits the reader puts on them.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

inline constexpr const char* manifest_entry = "manifest.json";
inline constexpr const char* idea_entry = "idea.json";
inline constexpr const char* attachment_map_entry = "attachment-map.json";

// The reader refuses JSON entries above these sizes before reading them whole. "idea.json" may carry
// images as data URLs, hence its generous limit.
inline constexpr uint64_t manifest_size_limit = 1ull << 20;
inline constexpr uint64_t attachment_map_size_limit = 16ull << 20;
inline constexpr uint64_t idea_size_limit = 256ull << 20;

// {"text": the stored text}, for stored content that is not JSON.
[[nodiscard]] Json wrap_plain_content(std::string_view stored);
// {"text": ""}, for an "idea.json" without "content".
[[nodiscard]] Json empty_idea_content();

[[nodiscard]] Json build_manifest(const Json& content, const std::string& created_at);
