#pragma once
// The records that mirror rows of ideas, groups and attachments, their JSON form (snake_case column
// names, fixed key order, every key present) and the row readers that build them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "storage/sqlite.h"

// The store's names live in an inline namespace: `storage::Idea` and `Idea` are the same type.
inline namespace storage {

struct Attachment {
  std::string id;
  std::string file_path;
  std::string file_type;
  std::string created_at;
};

struct Idea {
  std::string id;
  std::string content;
  std::optional<std::string> group_id;
  std::string created_at;
  std::string updated_at;
  std::vector<Attachment> attachments;  // oldest first when read from the database
};

struct Group {
  std::string id;
  std::string name;
  int32_t order_index = 0;
};

[[nodiscard]] Json to_json(const Attachment& attachment);
[[nodiscard]] Json to_json(const Idea& idea);
[[nodiscard]] Json to_json(const Group& group);

template <class T>
[[nodiscard]] Json to_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

// Columns id, content, group_id, created_at, updated_at; attachments left empty.
[[nodiscard]] Result<Idea> read_idea_row(const Statement& row);
// Columns id, file_path, file_type, created_at, starting at `first`.
[[nodiscard]] Result<Attachment> read_attachment_row(const Statement& row, int first = 0);
// Columns id, name, order_index.
[[nodiscard]] Result<Group> read_group_row(const Statement& row);
// Any two text columns.
[[nodiscard]] Result<std::pair<std::string, std::string>> read_text_pair(const Statement& row);

}  // namespace storage
