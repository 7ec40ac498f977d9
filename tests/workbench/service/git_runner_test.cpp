/*
 * Checks how git processes are started, timed out and ended, and how their output becomes text,
 * error messages and query answers. run_git reports a finished git with its exit code and bytes,
 * whereas git_checked turns a nonzero exit into an error. The silence limit is shared, changeable
 * state: two tests lower it and put it back before their first assertion on the outcome. Tests
 * that start git call isolate_git_environment first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "support/temp_dir.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/silent_server.h"

using namespace std::chrono_literals;

TEST(GitRunner, RunsInTheFolderWithoutPagerPromptOrPathspecMagic) {
  isolate_git_environment();
  TempDir repo;
  init_repo(repo.path());
  // An alias beginning with "!" runs as a shell command, so env prints the environment that git
  // was given and passed on.
  auto output = run_git(repo.path(), {"-c", "alias.show-env=!env", "show-env"}, true);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->exit_code, 0);
  // The newlines on both sides pin the whole line; GIT_PAGER=less wouldn't match.
  EXPECT_NE(output->stdout_bytes.find("\nGIT_PAGER=\n"), std::string::npos);
  EXPECT_NE(output->stdout_bytes.find("\nGIT_TERMINAL_PROMPT=0\n"), std::string::npos);
  // With this set, git takes characters such as "*" or a leading ":" in a path literally.
  EXPECT_NE(output->stdout_bytes.find("\nGIT_LITERAL_PATHSPECS=1\n"), std::string::npos);
}

TEST(GitRunner, AFailingGitIsAnAnswerNotAFailure) {
  isolate_git_environment();
  TempDir plain;
  auto output = run_git(plain.path(), {"rev-parse", "--is-inside-work-tree"}, true);
  ASSERT_TRUE(output);
  EXPECT_NE(output->exit_code, 0);
  EXPECT_NE(output->stderr_bytes.find("not a git repository"), std::string::npos);
  // The same command through the checked form: the nonzero exit is now an error that begins with
  // git's own stderr.
  auto checked = git_checked(plain.path(), {"rev-parse", "--is-inside-work-tree"});
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().rfind("fatal: not a git repository", 0), 0u) << checked.error();
}

TEST(GitRunner, EndsAGitThatStaysSilent) {
  isolate_git_environment();
  TempDir repo;
  init_repo(repo.path());
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // short limit for later tests.
  GitRunnerLimits saved = detail::git_runner_limits();
  detail::git_runner_limits().silence_timeout = 300ms;
  auto output = run_git(repo.path(), {"-c", "alias.hang=!sleep 30", "hang"}, true);
  detail::git_runner_limits() = saved;
  ASSERT_FALSE(output);
  // The message counts whole seconds, so 300 ms reads as 0, and 1500 ms in the next test as 1.
  EXPECT_EQ(output.error(), "Git command timed out after 0 seconds without output progress.");
}

TEST(GitRunner, APushThatGetsNoAnswerIsEndedWithItsProcessTree) {
  isolate_git_environment();
  TempDir repo;
  init_repo(repo.path());
  write_file(repo / "a.txt", "a");
  commit_all(repo.path(), "first");
  SilentServer server;
  int connection = -1;
  // Accepting needs its own thread because the push blocks this one until it is ended.
  std::thread taker([&] { connection = server.accept_connection(); });
  GitRunnerLimits saved = detail::git_runner_limits();
  detail::git_runner_limits().silence_timeout = 1500ms;
  auto pushed = git_checked_with_prompt(repo.path(), {"push", server.url(), "main"});
  detail::git_runner_limits() = saved;
  // connection is a plain int written by the other thread, so it may be read only after the join.
  taker.join();
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error(), "Git command timed out after 1 seconds without output progress.");
  // The helper that held the connection went with git: past its request, the connection closes.
  ASSERT_GE(connection, 0);
  EXPECT_TRUE(SilentServer::closes_soon(connection));
  close(connection);
}

TEST(GitErrorText, TrimsOrFallsBack) {
  EXPECT_EQ(git_error_text("fatal: bad\n", "fallback"), "fatal: bad");
  EXPECT_EQ(git_error_text(" \n\t", "fallback"), "fallback");
  EXPECT_EQ(git_error_text("", "fallback"), "fallback");
  // 0xFF can't occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD; the line end is trimmed.
  EXPECT_EQ(git_error_text("bad \xFF byte\r\n", "f"), "bad \xEF\xBF\xBD byte");
  // Unicode white space goes too (no-break space, ideographic space), stray bytes stay.
  EXPECT_EQ(git_error_text("\xC2\xA0msg\xE3\x80\x80\xE2\x80\xA8", "f"), "msg");
  EXPECT_EQ(git_error_text("\xC2\xA0", "fallback"), "fallback");
  // Standard output has CRLF turned into LF but keeps its last newline, unlike error text.
  EXPECT_EQ(git_stdout_text(GitOutput{"a\r\nb\r\n", "", 0}), "a\nb\n");
}

TEST(GitQueries, RepositoryProblemsReadAsReasons) {
  isolate_git_environment();
  TempDir dir;
  // A folder outside a repository is a plain "false" here, not an error; the next query supplies
  // the reason.
  EXPECT_FALSE(git_is_inside_work_tree(dir.path()).value());
  EXPECT_EQ(git_repository_problem(dir.path()).value().rfind("fatal: not a git repository", 0), 0u);
  EXPECT_EQ(git_repository_problem(dir / "gone").value(), "This workspace folder is missing.");
  init_repo(dir / "repo");
  // Inside .git git answers "false" without complaining.
  EXPECT_EQ(git_repository_problem(dir / "repo" / ".git").value(), "This workspace is not inside a git repository.");
  EXPECT_EQ(git_has_commit(dir / "repo").error(), "This repository does not have a commit yet.");
  EXPECT_EQ(validate_branch_name(dir / "repo", "bad name").error().find("not a valid branch name") != std::string::npos,
            true);
  EXPECT_EQ(validate_branch_name(dir / "repo", "--orphan=x").error(), "Enter a valid branch name.");
  EXPECT_TRUE(validate_branch_name(dir / "repo", "feature/ok"));
}

TEST(GitQueries, ShowsFilesOfTheLastCommitByTheirPathFromTheTop) {
  isolate_git_environment();
  TempDir repo;
  init_repo(repo.path());
  write_file(repo / "app" / "docs" / "intro.md", "intro");
  // The length is given because the text holds NUL bytes: FF FE is the UTF-16 little-endian mark,
  // then two bytes each for h and i. The file is read back as "hi", without the mark.
  write_file(repo / "app" / "wide.txt", std::string("\xFF\xFEh\0i\0", 6));
  commit_all(repo.path(), "first");
  EXPECT_EQ(git_show_prefix(repo / "app").value(), "app/");
  EXPECT_EQ(git_show_prefix(repo.path()).value(), "");
  // The path counts from the top of the repository even though git runs in app: the prefix "app/"
  // plus "docs/intro.md".
  EXPECT_EQ(git_show_head_file(repo / "app", "app/docs/intro.md").value(), "intro");
  EXPECT_EQ(git_show_head_file(repo.path(), "app/wide.txt").value(), "hi");
  auto missing = git_show_head_file(repo.path(), "app/new.txt");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("app/new.txt"), std::string::npos);
}
