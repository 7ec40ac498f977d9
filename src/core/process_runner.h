#pragma once
// Child processes without a shell: argv only, an explicit working folder and environment additions. Every
// child starts in a session and process group of its own (so it has no controlling terminal and the whole
// tree can be ended with kill(-pgid, SIGKILL)), its pipes are close-on-exec in this process, and standard
// input is the null device unless a pipe is asked for. Each child's group is known until it is reaped,
// so that the program ends every one of them when it ends itself.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

struct ChildSpec {
  std::string program;  // looked up on PATH when it holds no "/"
  std::vector<std::string> args;  // after the program name
  std::optional<std::filesystem::path> working_dir;  // none: the program's own
  std::vector<std::pair<std::string, std::string>> env;  // set or replaced in the inherited environment
  bool pipe_stdin = false;
};

// A started child. Copies share one child; waiting, polling and killing may happen on different threads,
// and a child that has been reaped is never signalled (its process group id may belong to someone else).
class ChildProcess {
 public:
  // "{system text} (os error N)" when the program cannot be started.
  [[nodiscard]] static Result<ChildProcess> spawn(const ChildSpec& spec);

  [[nodiscard]] pid_t pid() const;
  // The parent's pipe ends; -1 once taken. The caller that takes one closes it.
  [[nodiscard]] int take_stdin();
  [[nodiscard]] int take_stdout();
  [[nodiscard]] int take_stderr();

  // Ends the child's process group at once unless the child has been reaped.
  void kill_tree();
  // Blocks until the child ends and reaps it: the exit code, 128 + the signal number for a signal.
  [[nodiscard]] Result<int> wait();
  // The exit code when the child has ended (reaping it), none while it runs.
  [[nodiscard]] Result<std::optional<int>> try_wait();
  // The same, and a child found ended takes what is left of its process group with it (helpers that
  // outlived it and still hold its pipes): they are ended before the child is reaped, while its id still
  // names the group.
  [[nodiscard]] Result<std::optional<int>> try_wait_ending_group();

 private:
  struct State;
  explicit ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

struct ProcessSpec {
  ChildSpec child;
  // The child is ended with its process tree when it prints nothing for this long.
  std::chrono::milliseconds silence_timeout = std::chrono::seconds(600);
  // After the child's exit, output still in flight is collected for at most this long, so that a helper
  // process that inherited the pipes cannot hold the caller forever.
  std::chrono::milliseconds drain_grace = std::chrono::seconds(3);
  // Written to the child's standard input, which then closes; none: the null device.
  std::optional<std::string> input;
};

struct ProcessOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code = 0;
};

struct ProcessFailure {
  enum class Kind {
    start,    // the program could not be started
    wait,     // waiting for it or reading its exit code failed
    silence,  // it printed nothing for the silence timeout and was ended with its tree
    lost,     // the collectors ended without an exit report
  };
  Kind kind;
  std::string system_text;  // for start and wait: "{text} (os error N)"
};

// Runs a child to its end with standard input empty (or fed `input`, then closed), reading both pipes at once in chunks of at most
// 8192 bytes. A non-zero exit code is a result, not a failure.
[[nodiscard]] std::expected<ProcessOutput, ProcessFailure> run_process(const ProcessSpec& spec);

// Ends the process group of every child started here and not yet reaped, at once (SIGKILL). Safe in a
// signal handler: it takes no lock and allocates nothing.
void end_child_processes();
// From now on SIGTERM, SIGINT and SIGHUP first end every child's process group, then the program as the
// signal would have. Call before any thread starts.
void end_child_processes_on_termination_signals();
