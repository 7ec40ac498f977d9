/*
 * Runs real child processes to check run_process, which collects output and an exit code, and
 * ChildProcess, which is spawned, waited for and killed by hand. Several scripts start a
 * background process and write its pid to a file; the test reads that file and then polls the
 * process to see whether the whole tree ended. A death by signal is expected as 128 plus the
 * signal number.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/process_runner.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.child.program = "sh";
  spec.child.args = {"-c", std::move(script)};
  return spec;
}

// True once the process is gone or only a zombie is left of it.
bool process_ended(pid_t pid) {
  // Gives the process about five seconds, 500 tries of 10 ms, before reporting that it still runs.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (::kill(pid, 0) != 0) return true;
    // Signal 0 still succeeds for a zombie, so the state field has to be read too. The name is
    // read as one word, which works for names without spaces, such as (sleep).
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state) || state == "Z") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The script may not have written the file yet, so this retries for about five seconds and returns
// 0 if no positive number appears. Callers must check for 0, since kill() with pid 0 signals the
// caller's own process group.
pid_t read_pid(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

}  // namespace

TEST(RunProcess, CollectsBothStreamsAndTheExitCode) {
  auto out = run_process(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(out) << out.error().system_text;
  EXPECT_EQ(out->stdout_bytes, "out");
  EXPECT_EQ(out->stderr_bytes, "err");
  EXPECT_EQ(out->exit_code, 3);

  auto killed = run_process(shell("kill -9 $$"));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->exit_code, 128 + SIGKILL);
}

TEST(RunProcess, ReadsLargeOutputOnBothStreamsWithoutBlocking) {
  // Both pipes fill up far beyond their capacity at the same time.
  auto out = run_process(shell("head -c 300000 /dev/zero | tr '\\0' a & head -c 200000 /dev/zero | tr '\\0' b >&2; wait"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, std::string(300000, 'a'));
  EXPECT_EQ(out->stderr_bytes, std::string(200000, 'b'));

  auto exact = run_process(shell("head -c 8192 /dev/zero"));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->stdout_bytes.size(), 8192u);
}

TEST(RunProcess, PassesArgumentsVerbatimWithEnvironmentAndWorkingFolder) {
  TempDir dir;
  // pwd -P prints the path with symbolic links resolved, hence canonical() on the expected side.
  ProcessSpec spec = shell("printf '%s|%s|%s|%s' \"$1\" \"$ELVORA_PROBE\" \"$HOME\" \"$(pwd -P)\"; cat");
  spec.child.args.push_back("probe");                  // $0
  spec.child.args.push_back("a 'quoted' $(arg) ; -x");  // $1, never seen by a shell as code
  spec.child.env = {{"ELVORA_PROBE", "on"}, {"HOME", "/elsewhere"}};
  spec.child.working_dir = dir.path();
  auto out = run_process(spec);
  ASSERT_TRUE(out);
  // `cat` ends at once: standard input is the null device.
  EXPECT_EQ(out->stdout_bytes, "a 'quoted' $(arg) ; -x|on|/elsewhere|" +
                                   std::filesystem::canonical(dir.path()).string());
}

TEST(RunProcess, ReportsAProgramThatCannotStart) {
  ProcessSpec spec;
  spec.child.program = "/nonexistent/elvora-no-such-program";
  auto out = run_process(spec);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ProcessFailure::Kind::start);
  EXPECT_EQ(out.error().system_text, "No such file or directory (os error 2)");
}

TEST(RunProcess, EndsASilentChildWithItsWholeTree) {
  TempDir dir;
  auto pid_file = dir / "grandchild.pid";
  // $! is the background sleep, a child of the shell, so its end shows that more than the shell
  // itself was killed.
  ProcessSpec spec = shell("sleep 60 & echo $! > '" + pid_file.string() + "'; wait");
  // The echo goes to the file, so the pipes stay silent and this time runs out while the shell
  // sits in wait.
  spec.silence_timeout = 300ms;
  auto out = run_process(spec);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ProcessFailure::Kind::silence);
  pid_t grandchild = read_pid(pid_file);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(process_ended(grandchild));
}

TEST(RunProcess, OutputKeepsTheSilenceTimerAlive) {
  // Runs longer than the timeout in all, but never stays silent that long.
  ProcessSpec spec = shell("for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf $i.; sleep 0.1; done");
  // Twelve sleeps of 0.1 s take at least 1.2 s, well past this limit, but each printf starts the
  // silence count afresh.
  spec.silence_timeout = 700ms;
  auto out = run_process(spec);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "1.2.3.4.5.6.7.8.9.10.11.12.");
}

TEST(RunProcess, AHelperHoldingThePipesDoesNotHoldTheCaller) {
  TempDir dir;
  auto pid_file = dir / "helper.pid";
  // The background helper inherits stdout and keeps it open long after the child has exited.
  ProcessSpec spec = shell("echo done; sleep 60 & echo $! > '" + pid_file.string() + "'; exit 0");
  // End of file cannot arrive while the helper holds the pipe, so after the shell's exit reading
  // goes on for this long at most, and what came in until then is returned.
  spec.drain_grace = 200ms;
  auto out = run_process(spec);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "done\n");
  EXPECT_EQ(out->exit_code, 0);
  // Left alone, the helper could sleep on for a minute, so the test ends it.
  if (pid_t helper = read_pid(pid_file); helper > 0) ::kill(helper, SIGKILL);
}

TEST(ChildProcess, KillTreeEndsARunningChildAndIsHarmlessAfterwards) {
  ChildSpec spec;
  spec.program = "sleep";
  spec.args = {"60"};
  spec.pipe_stdin = true;
  auto child = ChildProcess::spawn(spec);
  ASSERT_TRUE(child);
  int in = child->take_stdin();
  EXPECT_GE(in, 0);
  // The descriptor is handed over once, and closing it is then the caller's job.
  EXPECT_EQ(child->take_stdin(), -1);
  ::close(in);
  EXPECT_FALSE(child->try_wait().value().has_value());
  child->kill_tree();
  EXPECT_EQ(child->wait().value(), 128 + SIGKILL);
  // The exit code is kept after reaping, so both wait calls can be repeated with the same answer.
  EXPECT_EQ(child->try_wait().value(), 128 + SIGKILL);
  child->kill_tree();  // reaped: no signal goes anywhere
  EXPECT_EQ(child->wait().value(), 128 + SIGKILL);
}

namespace {

// A child that ignores its input and the polite signals, with a child of its own whose pid goes to
// `helper_file`.
Result<ChildProcess> stubborn_child(const std::string& helper_file) {
  ChildSpec spec;
  spec.program = "sh";
  // Signals ignored through trap '' stay ignored in the sleep started afterwards, so TERM, INT and
  // HUP end neither process.
  spec.args = {"-c", "trap '' TERM INT HUP; sleep 60 & echo $! > '" + helper_file + "'; wait"};
  spec.pipe_stdin = true;
  return ChildProcess::spawn(spec);
}

// Body of the death test. Waiting for the helper's pid makes sure the whole tree exists before
// SIGTERM is raised. Exit code 1 means the setup failed and 2 that the signal did not end the
// process; neither satisfies KilledBySignal.
[[noreturn]] void start_a_child_then_get_terminated(const std::string& helper_file) {
  end_child_processes_on_termination_signals();
  auto child = stubborn_child(helper_file);
  if (!child || read_pid(helper_file) <= 0) std::_Exit(1);
  ::raise(SIGTERM);
  std::_Exit(2);
}

}  // namespace

TEST(RunProcess, FeedsTheInputAndSurvivesAChildThatReadsNone) {
  ProcessSpec spec = shell("wc -c");
  spec.input = std::string(3 * 1024 * 1024, 'm');  // far more than a pipe holds
  auto counted = run_process(spec);
  ASSERT_TRUE(counted) << counted.error().system_text;
  // 3 * 1024 * 1024 is 3145728, so the count shows that every byte arrived. It also shows that the
  // input was closed, as wc prints nothing before end of file.
  EXPECT_EQ(counted->stdout_bytes, "3145728\n");
  spec = shell("printf done");
  auto ignored = run_process(spec);
  ASSERT_TRUE(ignored) << ignored.error().system_text;
  EXPECT_EQ(ignored->stdout_bytes, "done");
}

TEST(EndChildProcesses, EndsEveryChildsGroupAndNothingReapedSince) {
  TempDir dir;
  auto child = stubborn_child((dir / "helper").string());
  ASSERT_TRUE(child);
  pid_t helper = read_pid(dir / "helper");
  ASSERT_GT(helper, 0);
  auto ended = run_process(shell("exit 0"));  // reaped before: not signalled again
  ASSERT_TRUE(ended);
  end_child_processes();
  EXPECT_EQ(child->wait().value(), 128 + SIGKILL);
  EXPECT_TRUE(process_ended(helper));
}


TEST(EndChildProcesses, ATerminationSignalEndsTheChildrenThenTheProgram) {
  TempDir dir;
  std::string helper_file = (dir / "helper").string();
  // EXPECT_EXIT runs the statement in a separate process, so the signal handling and the raised
  // SIGTERM do not touch the test program. The pid file is how this side learns of the helper.
  EXPECT_EXIT(start_a_child_then_get_terminated(helper_file), testing::KilledBySignal(SIGTERM), "");
  pid_t helper = read_pid(helper_file);
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(process_ended(helper));
}
