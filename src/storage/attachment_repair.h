#pragma once
// The start-up repair of stored attachment files: a file without an extension, or with "bin", gets the
// extension its content shows; a stem that begins with a UUID and "_" loses that prefix; a name that
// safe_file_name would change gets its clean form.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/sqlite.h"

inline namespace storage {

// True for 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces, or behind "urn:uuid:".
[[nodiscard]] bool is_uuid_text(std::string_view text);

// Renames what needs it and records the new path. Only regular files inside the attachments folder are
// touched; a rename never replaces an existing file, and a rename whose row update fails is undone.
// File problems leave their row alone; a database error is returned.
[[nodiscard]] Status repair_attachment_files(Database& db);

}  // namespace storage

// For the tests of attachment_repair.cpp only; global like the other storage seams (storage is an inline
// namespace, so a storage::detail would clash with them).
namespace detail {

// The extension (without dot) that a file's leading bytes show, by the signature table; none for an
// empty file or unknown content.
[[nodiscard]] std::optional<std::string> detect_file_extension(std::string_view bytes);
// The stem without a leading UUID text and "_", when at least one character follows; else unchanged.
[[nodiscard]] std::string strip_uuid_prefix(std::string_view stem);

}  // namespace detail
