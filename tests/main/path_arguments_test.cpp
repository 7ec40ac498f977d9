// Every argument that names a file or folder goes through the one path reader, which refuses NUL: the
// system would cut the text there, after any check of its form (an extension, a folder) had passed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "main/app_state.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "support/temp_dir.h"

namespace {

struct PathCase {
  // Has to be a name in the command table; the key below is the argument name that the error text
  // quotes.
  const char* command;
  const char* key;
  Json other;  // the arguments read before the path
};

// Built in three pieces because a single literal converted from const char* would end at its first
// NUL. The whole text ends in .html, while a system call reading it as a C string would see only
// /tmp/evil.sh.
const std::string nul_path = std::string("/tmp/evil.sh") + std::string(1, '\0') + ".html";

TEST(PathArguments, EveryCommandRefusesAPathHoldingNul) {
  // Declared first, so that it is in place before init_database runs and is destroyed after the
  // state that uses the database.
  ScopedDataHome home;
  AppState state(init_database().value(), std::nullopt);
  FakeHost host;
  Dispatcher dispatcher(build_command_table());
  const PathCase cases[] = {
      {"browser_save_page", "destinationPath", {{"label", "tile"}}},
      {"browser_print_to_pdf", "destinationPath", {{"label", "tile"}}},
      {"open_print_preview_window", "path", Json::object()},
      {"wm_read_file", "path", Json::object()},
      {"wm_write_file", "path", Json::object()},
      {"import_canvas", "inputPath", Json::object()},
      {"export_canvas", "outputPath", {{"id", "c"}}},
      {"stage_user_file_for_attachment", "path", Json::object()},
      {"delete_pasted_file", "path", Json::object()},
      {"get_file_metadata", "path", Json::object()},
      {"open_file", "path", Json::object()},
      {"read_file_as_base64", "path", Json::object()},
      {"read_text_file", "path", Json::object()},
      {"save_base64_to_path", "path", {{"data", "YWJj"}}},
      {"copy_image_to_clipboard", "path", Json::object()},
      {"relink_workbench", "folderPath", {{"id", "w"}}},
      {"update_workbench_account_avatar_path", "avatarPath", Json::object()},
      {"workbench_write_file", "relativePath", {{"workbenchId", "w"}}},
      {"workbench_save_file", "relativePath", {{"workbenchId", "w"}}},
      {"workbench_undo_run_changes", "relativePath", {{"runId", "r"}}},
      {"workbench_redo_run_changes", "relativePath", {{"runId", "r"}}},
      {"workbench_undo_review_changes", "relativePath", {{"workbenchId", "w"}}},
      {"workbench_open_worktree", "path", {{"workbenchId", "w"}}},
      {"workbench_delete_worktree", "path", {{"workbenchId", "w"}}},
      {"workbench_read_file", "relativePath", {{"workbenchId", "w"}}},
      {"workbench_open_file", "relativePath", {{"workbenchId", "w"}}},
      {"workbench_read_diff_file", "relativePath", {{"workbenchId", "w"}}},
      {"workbench_get_run_change_state", "relativePath", {{"runId", "r"}}},
  };
  for (const PathCase& c : cases) {
    // The loop shares one state across all rows, so the command name is what identifies a failing
    // row.
    SCOPED_TRACE(c.command);
    const Command* command = dispatcher.find(c.command);
    // A command missing from the table ends the whole test here, so the rows after it are not run.
    ASSERT_NE(command, nullptr);
    // The row is const, so its other arguments are copied before the path is added.
    Json args = c.other;
    args[c.key] = nul_path;
    CommandContext context{state, host};
    // Runs the body directly instead of going through dispatch, which gives the answer as a return
    // value and needs no callback.
    auto answer = detail::run_command_body(*command, {args}, context);
    ASSERT_FALSE(answer);
    // The exact text matters: ids such as "w" and "r" name nothing that this test has stored, so a
    // mere failure could come from a lookup. Only this message shows that the path itself was
    // refused, under the right key.
    EXPECT_EQ(answer.error(), fmt::format("Invalid argument '{}' for command '{}': the text holds a NUL character, "
                                          "which no path or name may contain",
                                          c.key, c.command));
  }
  // A workspace given as a record: its folder is a path too.
  const Command* from_snapshot = dispatcher.find("create_workbench_from_snapshot");
  ASSERT_NE(from_snapshot, nullptr);
  // Here the NUL sits two levels down, in workspace.locator.path, so the path is reached through
  // the record and not as an argument of its own.
  Json args{{"ideaId", "i"},
            {"title", "t"},
            {"workspace", {{"provider", "local"}, {"locator", {{"path", nul_path}}}}},
            {"uiState", Json::object()}};
  CommandContext context{state, host};
  auto answer = detail::run_command_body(*from_snapshot, {args}, context);
  ASSERT_FALSE(answer);
  // Looks only for the word NUL and prints the full error if it is absent, so the rest of this
  // message may change freely.
  EXPECT_NE(answer.error().find("NUL"), std::string::npos) << answer.error();
}

}  // namespace
