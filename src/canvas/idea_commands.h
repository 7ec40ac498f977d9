#pragma once
// Creating, updating, listing, moving and deleting ideas. Each function takes the database lock itself
// and releases it before it returns; errors are the store's texts unchanged.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/json.h"
#include "platform/host.h"
#include "storage/records.h"
#include "storage/sqlite.h"

// One file sent with create_idea.
struct AttachmentUpload {
  std::string filename;
  std::string mime_type;
  std::string data;  // base64, optionally behind a data-URL header
};

// Reads {filename, mimeType, data}, all strings; other keys are ignored.
[[nodiscard]] Result<AttachmentUpload> read_attachment_upload(const Json& object);

// Sends "idea_created" with the idea to every app window; a failed send is dropped.
void emit_idea_created(Host& host, const Idea& idea);

// Stores the idea in one hold of the lock and its uploads in a second, then emits "idea_created" before
// releasing it. A failed upload is reported on standard error and skipped; the call still succeeds.
[[nodiscard]] Result<Idea> create_idea(Guarded<Database>& db, Host& host, std::string_view content,
                                       const std::vector<AttachmentUpload>& uploads,
                                       const std::optional<std::string>& group_id);

// Replaces the content and stamps updated_at; an unknown id fails with "Query returned no rows".
[[nodiscard]] Result<Idea> update_idea(Guarded<Database>& db, std::string_view id, std::string_view content);

[[nodiscard]] Result<std::vector<Idea>> get_all_ideas(Guarded<Database>& db);

// No group clears the idea's group.
[[nodiscard]] Result<Idea> update_idea_group(Guarded<Database>& db, std::string_view id,
                                             const std::optional<std::string>& group_id);
// All or nothing: an id that matches no idea rolls back every move of the call.
[[nodiscard]] Result<std::vector<Idea>> update_ideas_group(Guarded<Database>& db, const std::vector<std::string>& ids,
                                                           const std::optional<std::string>& group_id);

// An unknown id deletes nothing and succeeds. Attachment files stay on disk.
[[nodiscard]] Status delete_idea(Guarded<Database>& db, std::string_view id);
// All or nothing: an id that matches no idea (a repeated id too) rolls back every delete of the call.
[[nodiscard]] Status delete_ideas(Guarded<Database>& db, const std::vector<std::string>& ids);

// For the tests of idea_commands.cpp only.
namespace detail {

// "image", "video", "audio" or "file", from the MIME type or a data-URL header (case-sensitive prefixes;
// image first, then video, then audio).
[[nodiscard]] std::string upload_file_type(const AttachmentUpload& upload);

}  // namespace detail
