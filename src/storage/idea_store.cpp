/*
 * Stores ideas and attachments as rows, and uploaded attachments also as files. Each function
 * prepares its statement, binds values by number and lets the row readers of records.h build the
 * results, so the column order of each SELECT must match its reader. An upload is decoded first,
 * then written, then recorded, and a failed insert removes the file. The full listing joins ideas
 * with attachments in memory instead of running a query for each idea.
 */
#include "storage/idea_store.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <unordered_map>

#include "core/base64.h"
#include "core/time.h"
#include "core/uuid.h"
#include "storage/file_io.h"
#include "storage/file_names.h"

inline namespace storage {

namespace {

constexpr const char* insert_attachment_sql =
    "INSERT INTO attachments (id, idea_id, file_path, file_type, created_at) VALUES (?1, ?2, ?3, ?4, ?5)";

// Takes the attachment by value and hands the same one back, so the caller gets what was stored
// without reading the row again.
Result<Attachment> insert_attachment_row(Database& db, Attachment attachment, std::string_view idea_id) {
  auto stmt = TRY(db.prepare(insert_attachment_sql));
  stmt.bind(1, attachment.id)
      .bind(2, idea_id)
      .bind(3, attachment.file_path)
      .bind(4, attachment.file_type)
      .bind(5, attachment.created_at);
  TRY(stmt.run());
  return attachment;
}

std::string_view after_data_url_header(std::string_view data) {
  // "data:image/png;base64,AAAA" leaves "AAAA". Text without a comma is taken as plain base64,
  // whose alphabet has no comma.
  size_t comma = data.find(',');
  return comma == std::string_view::npos ? data : data.substr(comma + 1);
}

}  // namespace

Result<Idea> insert_idea(Database& db, std::string_view content, const std::optional<std::string>& group_id) {
  Idea idea;
  idea.id = new_uuid_v4();
  idea.content = std::string(content);
  idea.group_id = group_id;
  idea.created_at = now_rfc3339();
  // Copied, not read from the clock again, so a new idea has two equal times.
  idea.updated_at = idea.created_at;
  auto stmt = TRY(db.prepare(
      "INSERT INTO ideas (id, content, group_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
  stmt.bind(1, idea.id).bind(2, idea.content).bind(3, idea.group_id).bind(4, idea.created_at).bind(5, idea.updated_at);
  TRY(stmt.run());
  return idea;
}

Result<std::vector<Idea>> list_ideas_with_attachments(Database& db) {
  auto ideas_stmt =
      TRY(db.prepare("SELECT id, content, group_id, created_at, updated_at FROM ideas ORDER BY created_at DESC"));
  auto ideas = TRY(query_all<Idea>(ideas_stmt, read_idea_row));
  if (ideas.empty()) return ideas;

  auto attachments_stmt = TRY(db.prepare(
      "SELECT idea_id, id, file_path, file_type, created_at FROM attachments ORDER BY idea_id, created_at ASC"));
  // Rows arrive by created_at within each idea, so push_back keeps every list oldest first.
  std::unordered_map<std::string, std::vector<Attachment>> by_idea;
  while (TRY(attachments_stmt.step())) {
    auto idea_id = TRY(attachments_stmt.text(0));
    by_idea[std::move(idea_id)].push_back(TRY(read_attachment_row(attachments_stmt, 1)));
  }
  // Rows whose idea is not listed stay in the map and are dropped.
  for (Idea& idea : ideas) {
    if (auto found = by_idea.find(idea.id); found != by_idea.end()) idea.attachments = std::move(found->second);
  }
  return ideas;
}

Result<std::vector<Idea>> list_idea_page(Database& db, const std::optional<IdeaCursor>& after, uint64_t limit) {
  // A larger limit would turn negative in the cast, and SQLite reads a negative LIMIT as no limit.
  const auto bound = static_cast<int64_t>(std::min<uint64_t>(limit, INT64_MAX));
  if (!after) {
    auto stmt = TRY(db.prepare(
        "SELECT id, content, group_id, created_at, updated_at FROM ideas ORDER BY created_at DESC, id DESC LIMIT ?1"));
    stmt.bind(1, bound);
    return query_all<Idea>(stmt, read_idea_row);
  }
  // Compares the pair as a whole, in the same order as the sort. After the cursor (T2, "b") come
  // (T2, "a") and everything older than T2, but not (T2, "b") itself or (T2, "c"). Comparing
  // created_at alone would lose ideas that share the cursor's time.
  auto stmt = TRY(db.prepare(
      "SELECT id, content, group_id, created_at, updated_at FROM ideas WHERE (created_at, id) < (?1, ?2) "
      "ORDER BY created_at DESC, id DESC LIMIT ?3"));
  stmt.bind(1, after->created_at).bind(2, after->id).bind(3, bound);
  return query_all<Idea>(stmt, read_idea_row);
}

Result<Idea> get_idea_with_attachments(Database& db, std::string_view id) {
  auto idea_stmt = TRY(db.prepare("SELECT id, content, group_id, created_at, updated_at FROM ideas WHERE id = ?1"));
  idea_stmt.bind(1, id);
  // An unknown id ends the function here, before the attachments are queried.
  Idea idea = TRY(query_one<Idea>(idea_stmt, read_idea_row));
  auto attachments_stmt = TRY(db.prepare(
      "SELECT id, file_path, file_type, created_at FROM attachments WHERE idea_id = ?1 ORDER BY created_at ASC"));
  attachments_stmt.bind(1, id);
  idea.attachments = TRY(query_all<Attachment>(attachments_stmt, [](const Statement& row) {
    return read_attachment_row(row);
  }));
  return idea;
}

Result<Attachment> add_attachment_file(Database& db, std::string_view idea_id, std::string_view data,
                                       std::string_view file_name, std::string_view file_type) {
  Attachment attachment;
  attachment.id = new_uuid_v4();
  attachment.created_at = now_rfc3339();
  attachment.file_type = std::string(file_type);

  const std::filesystem::path folder = attachments_dir();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // a failure shows at the write

  // Decoded before a path is chosen or a file is created, so bad input leaves no file behind.
  auto bytes = base64_decode(after_data_url_header(data));
  if (!bytes) return fail("Base64 decode error: " + bytes.error());

  // The type and the wanted name stay independent: file_type is stored as given, while the name on
  // disk may be cleaned and numbered.
  std::filesystem::path path = unique_file_path(folder / safe_file_name(file_name));
  if (auto written = write_file_bytes(path, *bytes); !written) return fail("File write error: " + written.error());
  attachment.file_path = path.string();

  auto inserted = insert_attachment_row(db, std::move(attachment), idea_id);
  // The attachment was moved into the call above, so the file is removed through path, not through
  // attachment.file_path.
  if (!inserted) ::unlink(path.c_str());
  return inserted;
}

Result<Attachment> insert_attachment_record(Database& db, std::string_view idea_id, std::string_view file_path,
                                            std::string_view file_type) {
  Attachment attachment;
  attachment.id = new_uuid_v4();
  attachment.created_at = now_rfc3339();
  attachment.file_path = std::string(file_path);
  attachment.file_type = std::string(file_type);
  return insert_attachment_row(db, std::move(attachment), idea_id);
}

}  // namespace storage
