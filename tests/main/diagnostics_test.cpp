/*
 * Follows the diagnostics settings from the command that writes them to the crash report filter
 * that obeys them. The command runs through the real command table and writes a JSON file, and the
 * filter reads that file to decide whether a report may leave. ScopedDataHome goes first in each
 * test because the settings path is looked up afterwards.
 */
#include "main/diagnostics_settings.h"

#include <gtest/gtest.h>

#include "main/command_table.h"
#include "main/dispatcher.h"
#include "main/app_state.h"
#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"

namespace {

// Each call gets a fresh state and host, while the dispatcher is built once and shared. The answer
// is returned right after dispatch, so it stays "unanswered" unless the command replies before
// dispatch returns.
Result<Json> run(const std::string& name, Json args) {
  static Dispatcher dispatcher(build_command_table());
  AppState state(Database::open_memory().value(), std::nullopt);
  FakeHost host;
  Result<Json> answer = fail("unanswered");
  dispatcher.dispatch({name, {std::move(args)}, [&](Result<Json> r) { answer = std::move(r); }}, {state, host});
  return answer;
}

}  // namespace

TEST(DiagnosticsSettings, CommandWritesTheFixedLayoutWithDefaults) {
  ScopedDataHome home;
  ASSERT_TRUE(run("set_native_diagnostics_settings", Json{{"settings", Json::object()}}));
  EXPECT_EQ(read_file(detail::diagnostics_settings_path()),
            "{\n  \"usageAnalytics\": false,\n  \"automaticErrorReports\": false,\n  \"localTroubleshootingLog\": true\n}");
  ASSERT_TRUE(run("set_native_diagnostics_settings",
                  Json{{"settings", Json{{"automaticErrorReports", true}, {"unknown", 3}}}}));
  EXPECT_EQ(read_file(detail::diagnostics_settings_path()),
            "{\n  \"usageAnalytics\": false,\n  \"automaticErrorReports\": true,\n  \"localTroubleshootingLog\": true\n}");
}

TEST(DiagnosticsSettings, UnreadableArgumentWritesNothing) {
  ScopedDataHome home;
  // Two values that are not objects, and one object whose known key has the wrong type.
  for (Json settings : {Json("text"), Json(1), Json{{"usageAnalytics", 1}}}) {
    auto answer = run("set_native_diagnostics_settings", Json{{"settings", settings}});
    ASSERT_FALSE(answer);
    // A result of 0 from rfind with start 0 means that the message begins with this text.
    EXPECT_EQ(answer.error().rfind("Invalid argument 'settings' for command 'set_native_diagnostics_settings': ", 0), 0u)
        << answer.error();
  }
  EXPECT_NE(run("set_native_diagnostics_settings", Json{{"settings", "x"}}).error().find("struct DiagnosticsSettings"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(detail::diagnostics_settings_path()));
}

TEST(CrashReportFilter, SendsOnlyWithConsentAndWithoutTheUser) {
  ScopedDataHome home;
  Json report = {{"message", "boom"}, {"user", {{"id", "u1"}, {"email", "a@b.c"}, {"ip_address", "1.2.3.4"}}}};
  // Without a settings file there is no consent, so the report is dropped.
  EXPECT_EQ(filter_crash_report(report), std::nullopt);  // no file
  struct Case {
    const char* file;
    bool sent;
  } cases[] = {
      {R"({"automaticErrorReports": true, "extra": [1]})", true},
      {R"({"automaticErrorReports": false})", false},
      {R"({"usageAnalytics": true})", false},
      {R"({"automaticErrorReports": "true"})", false},
      {R"({"automaticErrorReports": true} trailing)", false},
      {R"({"automaticErrorReports": true, "automaticErrorReports": true})", false},
      {"not json", false},
  };
  // The file is replaced between calls and the outcome changes with it, so the filter has to read
  // it anew for each report. Consent counts only as a real boolean in well-formed JSON: the text
  // "true", trailing characters and a repeated key all block the report.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(detail::diagnostics_settings_path(), c.file);
    auto sent = filter_crash_report(report);
    EXPECT_EQ(sent.has_value(), c.sent);
    if (sent) {
      EXPECT_FALSE(sent->contains("user"));
      EXPECT_EQ((*sent)["message"], "boom");
    }
  }
  EXPECT_EQ(crash_report_release_name(), "elvora@1.0.0");
}
