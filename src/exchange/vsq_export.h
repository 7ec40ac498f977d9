#pragma once
// Export of one idea with its attachment files into a canvas file (.vsq).
#include <string_view>

#include "core/guarded.h"
#include "core/result.h"
#include "storage/sqlite.h"

// Holds the database lock only while it reads the idea and its attachment rows; the files are read and
// compressed after the lock is released, so other commands are not held up by a large export. The archive is written beside the destination under a
// temporary name and moved over it only when complete, so a failed export leaves the previous file
// untouched and no partial archive behind. Attachment files that cannot be read are skipped with a line
// on standard error; their paths stay as they are in the content.
[[nodiscard]] Status write_vsq_archive(Guarded<Database>& db, std::string_view idea_id, std::string_view output_path);
