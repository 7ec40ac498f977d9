/*
 * Adds and deletes attachment rows together with their files. Deletion reads the stored path and
 * removes the row under the database lock, then releases the lock and turns to the file, so a file
 * that cannot be removed does not bring the row back.
 */
#include "canvas/attachment_commands.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "canvas/access_policy.h"
#include "storage/file_io.h"
#include "storage/idea_store.h"

namespace {

// The stored path of the attachment, after its row is gone; none when no row had the id.
Result<std::optional<std::string>> take_attachment_row(Database& db, std::string_view id) {
  std::string file_path;
  {
    // The inner block ends the select statement before the delete is prepared; the path lives on
    // in a string declared outside it.
    auto select = TRY(db.prepare("SELECT file_path FROM attachments WHERE id = ?1"));
    select.bind(1, id);
    if (!TRY(select.step())) return std::optional<std::string>();
    file_path = TRY(select.text(0));
  }
  auto remove = TRY(db.prepare("DELETE FROM attachments WHERE id = ?1"));
  remove.bind(1, id);
  TRY(remove.run());
  return std::optional<std::string>(std::move(file_path));
}

}  // namespace

Result<Attachment> add_attachment(Guarded<Database>& db, std::string_view idea_id, std::string_view data,
                                  std::string_view filename, std::string_view file_type) {
  auto held = TRY(db.lock());
  return add_attachment_file(*held, idea_id, data, filename, file_type);
}

Status delete_attachment(Guarded<Database>& db, std::string_view id) {
  std::optional<std::string> file_path;
  {
    // The lock is held only for this block, so the file work below does not keep other users of
    // the database waiting.
    auto held = TRY(db.lock());
    file_path = TRY(take_attachment_row(*held, id));
  }
  if (!file_path) return {};
  auto resolved = resolve_app_data_path(*file_path, "delete");
  if (!resolved) {
    fmt::print(stderr, "Skipped deleting attachment file: {}\n", resolved.error());
    return {};
  }
  if (::unlink(resolved->c_str()) != 0)
    fmt::print(stderr, "Failed to delete attachment file '{}': {}\n", resolved->string(), errno_text(errno));
  return {};
}
