#pragma once
// Key/value settings in app_settings. The caller holds the database lock; keys are compared exactly.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/sqlite.h"

inline namespace storage {

// The value, or none when the key has no row.
[[nodiscard]] Result<std::optional<std::string>> get_app_setting(Database& db, std::string_view key);
// Inserts the key or replaces its value, stamping updated_at.
[[nodiscard]] Status set_app_setting(Database& db, std::string_view key, std::string_view value);
// Removing a key that has no row succeeds.
[[nodiscard]] Status delete_app_setting(Database& db, std::string_view key);

}  // namespace storage
