#pragma once
// Reading and writing ideas and their attachments. Every function takes the connection from a caller
// that holds the database lock, opens no transaction and returns one error: the database's own message,
// or the texts below for an upload.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/records.h"
#include "storage/sqlite.h"

inline namespace storage {

// A new idea with a fresh id and created_at = updated_at; a group id that names no group fails on the
// foreign key.
[[nodiscard]] Result<Idea> insert_idea(Database& db, std::string_view content,
                                       const std::optional<std::string>& group_id);

// Every idea, newest first, each with its attachments oldest first; two statements in all.
[[nodiscard]] Result<std::vector<Idea>> list_ideas_with_attachments(Database& db);

// Where a page of the listing below ends: the last idea it held.
struct IdeaCursor {
  std::string created_at;
  std::string id;
};

// At most `limit` ideas without their attachments, newest first (equal times by id, highest first), from
// after `after` when it is given. Pages read this way neither skip nor repeat an idea that stays stored.
[[nodiscard]] Result<std::vector<Idea>> list_idea_page(Database& db, const std::optional<IdeaCursor>& after,
                                                       uint64_t limit);

// One idea with its attachments; an unknown id fails with `no_rows_text`.
[[nodiscard]] Result<Idea> get_idea_with_attachments(Database& db, std::string_view id);

// Decodes `data` (base64, anything up to the first comma dropped as a data-URL header), writes it under
// the stored form of `file_name` in the attachments folder and records it. Errors beyond the database's:
// "Base64 decode error: {}" and "File write error: {}". When the row cannot be inserted the written file
// is removed again, so no file is left that no row names.
[[nodiscard]] Result<Attachment> add_attachment_file(Database& db, std::string_view idea_id, std::string_view data,
                                                     std::string_view file_name, std::string_view file_type);

// Records a file the caller has already placed; its existence is not checked.
[[nodiscard]] Result<Attachment> insert_attachment_record(Database& db, std::string_view idea_id,
                                                          std::string_view file_path, std::string_view file_type);

}  // namespace storage
