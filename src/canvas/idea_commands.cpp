/*
 * Carries out the idea commands as SQL on the ideas table, with attachments added and read back
 * through the idea store. The single-idea updates write first and then read the idea again under
 * the same lock, so the caller gets the stored state. The batch commands run their writes in one
 * transaction and check the changed-row count after each, because an UPDATE or DELETE that matches
 * nothing is no error in SQL.
 */
#include "canvas/idea_commands.h"

#include <fmt/format.h>

#include "canvas/transaction.h"
#include "core/time.h"
#include "storage/idea_store.h"

namespace {

// Tells a missing key from a value of the wrong type, so that the error names the field or the
// type found. An empty string is accepted.
Result<std::string> string_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(fmt::format("missing field `{}`", key));
  if (!it->is_string()) return fail(fmt::format("invalid type: {}, expected a string", json_type_name(*it)));
  return it->get<std::string>();
}

// Succeeds even when no idea has this id; callers find that out by reading the idea back or from
// changes().
Status set_group(Database& db, std::string_view id, const std::optional<std::string>& group_id,
                 const std::string& now) {
  auto stmt = TRY(db.prepare("UPDATE ideas SET group_id = ?1, updated_at = ?2 WHERE id = ?3"));
  stmt.bind(1, group_id).bind(2, now).bind(3, id);
  return stmt.run();
}

}  // namespace

Result<AttachmentUpload> read_attachment_upload(const Json& object) {
  AttachmentUpload upload;
  upload.filename = TRY(string_field(object, "filename"));
  upload.mime_type = TRY(string_field(object, "mimeType"));
  upload.data = TRY(string_field(object, "data"));
  return upload;
}

std::string detail::upload_file_type(const AttachmentUpload& upload) {
  for (const char* kind : {"image", "video", "audio"}) {
    // Both sources are tested for one kind before the next kind is tried, so the order of the list
    // decides conflicts: MIME type "video/mp4" with data starting "data:image" gives "image".
    if (upload.mime_type.starts_with(fmt::format("{}/", kind)) || upload.data.starts_with(fmt::format("data:{}", kind)))
      return kind;
  }
  return "file";
}

void emit_idea_created(Host& host, const Idea& idea) { host.emit("idea_created", to_json(idea)); }

Result<Idea> create_idea(Guarded<Database>& db, Host& host, std::string_view content,
                         const std::vector<AttachmentUpload>& uploads, const std::optional<std::string>& group_id) {
  Idea idea;
  {
    // This hold ends with the block; locking again below while still holding it would have the
    // call wait on itself or fail.
    auto held = TRY(db.lock());
    idea = TRY(insert_idea(*held, content, group_id));
  }
  auto held = TRY(db.lock());
  for (const AttachmentUpload& upload : uploads) {
    auto stored = add_attachment_file(*held, idea.id, upload.data, upload.filename, detail::upload_file_type(upload));
    if (stored) {
      // Only stored uploads join the idea, so the event and the returned idea list just the
      // attachments that were saved.
      idea.attachments.push_back(std::move(*stored));
    } else {
      fmt::print(stderr, "Failed to save attachment {}: {}\n", upload.filename, stored.error());
    }
  }
  emit_idea_created(host, idea);
  return idea;
}

Result<Idea> update_idea(Guarded<Database>& db, std::string_view id, std::string_view content) {
  auto held = TRY(db.lock());
  auto stmt = TRY(held->prepare("UPDATE ideas SET content = ?1, updated_at = ?2 WHERE id = ?3"));
  stmt.bind(1, content).bind(2, now_rfc3339()).bind(3, id);
  // An unknown id passes this step without an error, and the read that follows reports it.
  TRY(stmt.run());
  return get_idea_with_attachments(*held, id);
}

Result<std::vector<Idea>> get_all_ideas(Guarded<Database>& db) {
  auto held = TRY(db.lock());
  return list_ideas_with_attachments(*held);
}

Result<Idea> update_idea_group(Guarded<Database>& db, std::string_view id, const std::optional<std::string>& group_id) {
  auto held = TRY(db.lock());
  TRY(set_group(*held, id, group_id, now_rfc3339()));
  return get_idea_with_attachments(*held, id);
}

Result<std::vector<Idea>> update_ideas_group(Guarded<Database>& db, const std::vector<std::string>& ids,
                                             const std::optional<std::string>& group_id) {
  auto held = TRY(db.lock());
  std::vector<Idea> moved;
  if (ids.empty()) return moved;
  // Taken once, so all ideas moved by one call share the same updated_at.
  const std::string now = now_rfc3339();
  TRY(in_transaction(*held, [&]() -> Status {
    for (const std::string& id : ids) {
      TRY(set_group(*held, id, group_id, now));
      // Must directly follow the update, as changes() tells of the latest statement only. A
      // repeated id passes, since its second update matches the row again, and its idea is then
      // returned twice.
      if (held->changes() != 1) return fail(no_rows_text);
    }
    return {};
  }));
  // Read after the commit and in the order of the ids, so each idea shows its new group and time.
  for (const std::string& id : ids) moved.push_back(TRY(get_idea_with_attachments(*held, id)));
  return moved;
}

Status delete_idea(Guarded<Database>& db, std::string_view id) {
  auto held = TRY(db.lock());
  auto stmt = TRY(held->prepare("DELETE FROM ideas WHERE id = ?1"));
  stmt.bind(1, id);
  return stmt.run();
}

Status delete_ideas(Guarded<Database>& db, const std::vector<std::string>& ids) {
  auto held = TRY(db.lock());
  if (ids.empty()) return {};
  return in_transaction(*held, [&]() -> Status {
    for (const std::string& id : ids) {
      auto stmt = TRY(held->prepare("DELETE FROM ideas WHERE id = ?1"));
      stmt.bind(1, id);
      TRY(stmt.run());
      // Rows removed through the foreign keys are not counted here, only the ideas row.
      if (held->changes() != 1) return fail(no_rows_text);
    }
    return {};
  });
}
