#pragma once
// Adding and deleting one attachment of an existing idea.
#include <string_view>

#include "core/guarded.h"
#include "storage/records.h"
#include "storage/sqlite.h"

// Stores the file and its row under the lock; the file type is stored as given.
[[nodiscard]] Result<Attachment> add_attachment(Guarded<Database>& db, std::string_view idea_id, std::string_view data,
                                                std::string_view filename, std::string_view file_type);

// Deletes the row, then (without the lock) the file, but only when the access policy accepts it. File
// problems go to standard error and never fail the call; an unknown id does nothing.
[[nodiscard]] Status delete_attachment(Guarded<Database>& db, std::string_view id);
