// The application shell in processes of its own: the hand-over of a second start, a failing setup and
// the exit through the host.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/temp_dir.h"

using harness::Child;

namespace {

class AppShellTest : public testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
  // gtest builds a new fixture for each test, so no test sees data left by another.
  ScopedDataHome data_home;
};

TEST_F(AppShellTest, ASecondStartHandsItsArgumentsAndFolderToTheRunningOne) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
  Child first({harness::probe_path(), "app"});
  // The second start must wait for this line, or it might become the running instance itself.
  ASSERT_EQ(first.read_line(), "ready") << first.stderr_text();

  TempDir elsewhere;
  // Started in another folder, so the folder handed over can only be the second one's.
  Child second({harness::probe_path(), "app", "plan.vsq", "sub/Other.VSQ"}, elsewhere.path());
  EXPECT_EQ(second.wait(), 0) << second.stderr_text();
  auto line = first.read_line();
  ASSERT_TRUE(line.has_value()) << first.stderr_text();
  Json handed = *parse_json(*line);
  // The arguments arrive as given, with the program path and without resolving, which is why the
  // folder travels with them.
  EXPECT_EQ(handed["args"], Json({harness::probe_path(), "app", "plan.vsq", "sub/Other.VSQ"}));
  EXPECT_EQ(handed["cwd"], elsewhere.path().string());
}

TEST_F(AppShellTest, AFailingSetupEndsTheProgramWith101) {
  // With a bus address that leads nowhere, this start cannot hand over to another instance and has
  // to run its own setup.
  Child app({harness::probe_path(), "app"}, {}, {{"PROBE_SETUP_FAIL", "1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
  EXPECT_EQ(app.wait(), 101);
  EXPECT_NE(app.stderr_text().find("Failed to setup app: no tray here\n"), std::string::npos) << app.stderr_text();
}

TEST_F(AppShellTest, ARestartRunsTheProgramAgainWithItsArguments) {
  TempDir scratch;
  const auto log = scratch / "runs.log";
  Child app({harness::probe_path(), "app", "notes.vsq"}, {}, {{"PROBE_RESTART_LOG", log.string()}});
  EXPECT_EQ(app.read_line(), "ready") << app.stderr_text();
  EXPECT_EQ(app.read_line(), "ready") << app.stderr_text();  // the same process, started again
  const std::string run = harness::probe_path() + " app notes.vsq\n";
  // Two equal lines show that the restart kept the arguments.
  EXPECT_EQ(read_file(log), run + run);
}

TEST_F(AppShellTest, ExitThroughTheHostFlushesWhatWasWritten) {
  Child app({harness::probe_path(), "exit", "7"});
  EXPECT_EQ(app.wait(), 7);
  // Read after the process has ended: text still held in its output buffer at exit would be
  // missing.
  EXPECT_EQ(app.read_line(std::chrono::milliseconds(1000)), "bye");
}

}  // namespace
