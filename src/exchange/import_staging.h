#pragma once
// The private staging folders of imports: ".import-" and a UUID inside the attachments folder.
#include <cstddef>
#include <filesystem>
#include <string>

// A new staging folder's path inside `attachments` (nothing is created).
[[nodiscard]] std::filesystem::path new_import_staging_path(const std::filesystem::path& attachments);

// Removes the staging folders that imports ended by a kill or a crash left behind, with their files; run
// at start-up, before any import can begin. Answers how many went. Anything else, a link of such a name
// included, is left alone.
size_t remove_leftover_import_staging(const std::filesystem::path& attachments);
