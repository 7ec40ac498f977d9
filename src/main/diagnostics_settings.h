#pragma once
// The user's diagnostics choices as the native side keeps them in "diagnostics-settings.json", and the
// crash-report filter that reads them for every report.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

struct DiagnosticsSettings {
  bool usage_analytics = false;
  bool automatic_error_reports = false;
  bool local_troubleshooting_log = true;
};

inline constexpr const char* diagnostics_settings_type_name = "struct DiagnosticsSettings";

// Reads the record from an object: known members must be booleans, absent ones take the defaults and
// unknown ones are ignored.
[[nodiscard]] Result<DiagnosticsSettings> diagnostics_settings_from_json(const Json& object);

// Creates the folder and replaces the file; answers the system's own error text on failure.
[[nodiscard]] Status write_diagnostics_settings(const DiagnosticsSettings& settings);

// Lets a report out only when automatic error reports are on, without its user record.
[[nodiscard]] std::optional<Json> filter_crash_report(Json report);

// "elvora@1.0.0".
[[nodiscard]] const std::string& crash_report_release_name();

// For the tests of diagnostics_settings.cpp only.
namespace detail {

[[nodiscard]] std::filesystem::path diagnostics_settings_path();

}  // namespace detail
