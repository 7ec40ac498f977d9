/*
 * Keeps three diagnostics switches in a JSON file and decides from them whether a crash report may
 * leave the program. Writing replaces the whole file with a fixed layout; reading parses it
 * strictly and then checks the members through diagnostics_settings_from_json. No copy is held in
 * memory: filter_crash_report reads the file for each report, so a changed choice counts from the
 * next report on without a restart.
 */
#include "main/diagnostics_settings.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "config/app_config.h"
#include "core/paths.h"

std::filesystem::path detail::diagnostics_settings_path() {
  return paths::elvora_data_dir() / "diagnostics-settings.json";
}

Result<DiagnosticsSettings> diagnostics_settings_from_json(const Json& object) {
  if (!object.is_object()) return fail(fmt::format("invalid type: {}, expected {}", json_type_name(object),
                                                   diagnostics_settings_type_name));
  DiagnosticsSettings settings;
  // Pairs a JSON name with the field it fills, so one loop checks and stores every switch. A new
  // switch needs a row here and a line in diagnostics_settings_file_text, or it would not survive
  // a write.
  struct Member {
    const char* name;
    bool DiagnosticsSettings::*field;
  };
  static constexpr Member members[] = {{"usageAnalytics", &DiagnosticsSettings::usage_analytics},
                                       {"automaticErrorReports", &DiagnosticsSettings::automatic_error_reports},
                                       {"localTroubleshootingLog", &DiagnosticsSettings::local_troubleshooting_log}};
  for (const Member& m : members) {
    auto it = object.find(m.name);
    // The default stays: an object with only usageAnalytics set to true gives true, false and true
    // for the three fields in order.
    if (it == object.end()) continue;
    if (!it->is_boolean())
      return fail(fmt::format("invalid type: {}, expected a boolean for `{}`", json_type_name(*it), m.name));
    settings.*m.field = it->get<bool>();
  }
  return settings;
}

namespace {

// The file's exact layout: the three members in order, two-space indent, no final line feed.
std::string diagnostics_settings_file_text(const DiagnosticsSettings& s) {
  auto flag = [](bool v) { return v ? "true" : "false"; };
  // Doubled braces are fmt's escape for a single one.
  return fmt::format("{{\n  \"usageAnalytics\": {},\n  \"automaticErrorReports\": {},\n  \"localTroubleshootingLog\": {}\n}}",
                     flag(s.usage_analytics), flag(s.automatic_error_reports), flag(s.local_troubleshooting_log));
}

}  // namespace

Status write_diagnostics_settings(const DiagnosticsSettings& settings) {
  auto path = detail::diagnostics_settings_path();
  std::error_code ec;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(std::strerror(errno));
  out << diagnostics_settings_file_text(settings);
  out.close();
  // Checked after the close, because buffered text may reach the disk only then and a full disk
  // would show up no earlier.
  if (!out) return fail(std::strerror(errno));
  return {};
}

namespace {

// Reads the file afresh; nothing when it is missing or unreadable (a duplicate member, a non-boolean
// member or trailing text make it unreadable).
std::optional<DiagnosticsSettings> read_diagnostics_settings() {
  std::ifstream in(detail::diagnostics_settings_path(), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parse_json_strict(text.str());
  if (!parsed) return std::nullopt;
  auto settings = diagnostics_settings_from_json(*parsed);
  if (!settings) return std::nullopt;
  return *settings;
}

}  // namespace

std::optional<Json> filter_crash_report(Json report) {
  auto settings = read_diagnostics_settings();
  // Withholds the report when in doubt: a missing or unreadable file counts as no consent, and so
  // does a file without the member, whose default is false.
  if (!settings || !settings->automatic_error_reports) return std::nullopt;
  if (report.is_object()) report.erase("user");
  return report;
}

const std::string& crash_report_release_name() {
  static const std::string name = std::string(config::package_name) + "@" + std::string(config::version);
  return name;
}
