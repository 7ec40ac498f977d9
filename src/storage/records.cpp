/*
 * Converts stored records to JSON and result rows to records. The readers go by column position,
 * not by name, so a SELECT must list its columns in the reader's order; the first column that
 * cannot be read ends the reader with its error.
 */
#include "storage/records.h"

inline namespace storage {

Json to_json(const Attachment& attachment) {
  return Json{{"id", attachment.id},
              {"file_path", attachment.file_path},
              {"file_type", attachment.file_type},
              {"created_at", attachment.created_at}};
}

Json to_json(const Idea& idea) {
  return Json{{"id", idea.id},
              {"content", idea.content},
              {"group_id", or_null(idea.group_id)},
              {"created_at", idea.created_at},
              {"updated_at", idea.updated_at},
              {"attachments", to_json(idea.attachments)}};
}

Json to_json(const Group& group) {
  return Json{{"id", group.id}, {"name", group.name}, {"order_index", group.order_index}};
}

// Expects id, content, group_id, created_at, updated_at. Only group_id is read as optional, and
// attachments stay empty for the caller to fill.
Result<Idea> read_idea_row(const Statement& row) {
  Idea idea;
  idea.id = TRY(row.text(0));
  idea.content = TRY(row.text(1));
  idea.group_id = TRY(row.optional_text(2));
  idea.created_at = TRY(row.text(3));
  idea.updated_at = TRY(row.text(4));
  return idea;
}

// first is the column of the id: the full listing passes 1, because idea_id stands in column 0
// there.
Result<Attachment> read_attachment_row(const Statement& row, int first) {
  Attachment attachment;
  attachment.id = TRY(row.text(first));
  attachment.file_path = TRY(row.text(first + 1));
  attachment.file_type = TRY(row.text(first + 2));
  attachment.created_at = TRY(row.text(first + 3));
  return attachment;
}

Result<Group> read_group_row(const Statement& row) {
  Group group;
  group.id = TRY(row.text(0));
  group.name = TRY(row.text(1));
  group.order_index = TRY(row.integer32(2));
  return group;
}

Result<std::pair<std::string, std::string>> read_text_pair(const Statement& row) {
  auto first = TRY(row.text(0));
  auto second = TRY(row.text(1));
  return std::pair{std::move(first), std::move(second)};
}

}  // namespace storage
