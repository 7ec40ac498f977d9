#include "core/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "core/owned_fd.h"
#include "core/unicode_text.h"

extern char** environ;

namespace {

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : additions) replaced = replaced || key == name;
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [key, value] : additions) env.push_back(key + "=" + value);
  return env;
}

// The process groups of the children not yet reaped, for ending them all from a signal handler: plain
// atomic slots, 0 for a free one. A child that finds no free slot is still run, only not ended that way.
constexpr size_t group_slots = 1024;
std::atomic<pid_t> live_groups[group_slots];

void note_group(pid_t pid) {
  for (auto& slot : live_groups) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) return;
  }
}

void forget_group(pid_t pid) {
  for (auto& slot : live_groups) {
    pid_t taken = pid;
    if (slot.compare_exchange_strong(taken, 0)) return;
  }
}

void end_children_then_die(int sig) {
  end_child_processes();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Frees the spawn attributes on every path out of ChildProcess::spawn.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  OwnedFd stdin_fd;
  OwnedFd stdout_fd;
  OwnedFd stderr_fd;
  std::mutex mutex;  // guards reaped, exit_code and the fds
  bool reaped = false;
  int exit_code = 0;

  // Reaps an ended child under the lock; false while it still runs.
  Result<bool> reap_if_ended() {
    if (reaped) return true;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return fail(os_error_text(errno));
    }
    if (info.si_pid == 0) return false;
    TRY(reap());
    return true;
  }

  // Reaps a child known to have ended, under the lock. Its group is forgotten first: once reaped, its
  // id may name another process.
  Status reap() {
    forget_group(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return fail(os_error_text(errno));
    }
    reaped = true;
    exit_code = exit_code_of(status);
    return {};
  }
};

Result<ChildProcess> ChildProcess::spawn(const ChildSpec& spec) {
  OwnedFd out[2], err[2], in[2];
  auto open_pipe = [](OwnedFd (&ends)[2]) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ends[0] = OwnedFd(fds[0]);
    ends[1] = OwnedFd(fds[1]);
    return true;
  };
  if (!open_pipe(out) || !open_pipe(err) || (spec.pipe_stdin && !open_pipe(in))) return fail(os_error_text(errno));

  SpawnSetup setup;
  if (spec.pipe_stdin) {
    posix_spawn_file_actions_adddup2(&setup.actions, in[0].fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, out[1].fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err[1].fd, STDERR_FILENO);
  if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());

  sigset_t no_signals, defaults;
  sigemptyset(&no_signals);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&setup.attr, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program);
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(spec.env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));

  note_group(pid);
  // The child's ends close here; the parent keeps the others.
  auto state = std::make_shared<State>();
  state->pid = pid;
  state->stdout_fd = std::move(out[0]);
  state->stderr_fd = std::move(err[0]);
  state->stdin_fd = std::move(in[1]);
  return ChildProcess(std::move(state));
}

pid_t ChildProcess::pid() const { return state_->pid; }

int ChildProcess::take_stdin() {
  std::lock_guard<std::mutex> held(state_->mutex);
  return state_->stdin_fd.release();
}

int ChildProcess::take_stdout() {
  std::lock_guard<std::mutex> held(state_->mutex);
  return state_->stdout_fd.release();
}

int ChildProcess::take_stderr() {
  std::lock_guard<std::mutex> held(state_->mutex);
  return state_->stderr_fd.release();
}

void ChildProcess::kill_tree() {
  std::lock_guard<std::mutex> held(state_->mutex);
  // The child is a session leader, so its process group id is its pid; while it is unreaped the id
  // cannot be reused.
  if (!state_->reaped) ::kill(-state_->pid, SIGKILL);
}

Result<int> ChildProcess::wait() {
  // Wait without reaping, so that kill_tree never meets a reused id, then reap under the lock.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    int code = errno;
    std::lock_guard<std::mutex> held(state_->mutex);
    if (state_->reaped) return state_->exit_code;  // another caller reaped it meanwhile
    return fail(os_error_text(code));
  }
  std::lock_guard<std::mutex> held(state_->mutex);
  if (state_->reaped) return state_->exit_code;
  TRY(state_->reap());  // already ended: returns at once
  return state_->exit_code;
}

Result<std::optional<int>> ChildProcess::try_wait() {
  std::lock_guard<std::mutex> held(state_->mutex);
  bool ended = TRY(state_->reap_if_ended());
  if (!ended) return std::optional<int>();
  return std::optional<int>(state_->exit_code);
}

Result<std::optional<int>> ChildProcess::try_wait_ending_group() {
  std::lock_guard<std::mutex> held(state_->mutex);
  if (state_->reaped) return std::optional<int>(state_->exit_code);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  if (info.si_pid == 0) return std::optional<int>();
  ::kill(-state_->pid, SIGKILL);
  TRY(state_->reap());
  return std::optional<int>(state_->exit_code);
}

void end_child_processes() {
  for (auto& slot : live_groups)
    if (pid_t pid = slot.load(); pid > 0) ::kill(-pid, SIGKILL);
}

void end_child_processes_on_termination_signals() {
  struct sigaction action {};
  action.sa_handler = end_children_then_die;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

namespace {

// The collectors' reports to the runner: output chunks in read order, and the exit.
struct Chunk {
  bool is_stderr;
  std::string bytes;
};
struct Exited {
  Result<int> code;
};
using Message = std::variant<Chunk, Exited>;

class Channel {
 public:
  explicit Channel(int senders) : senders_(senders) {}

  void send(Message message) {
    {
      std::lock_guard<std::mutex> held(mutex_);
      queue_.push_back(std::move(message));
    }
    ready_.notify_all();
  }
  void sender_done() {
    {
      std::lock_guard<std::mutex> held(mutex_);
      --senders_;
    }
    ready_.notify_all();
  }

  enum class Outcome { message, timeout, closed };
  // Waits until a message arrives, the deadline passes or every sender is gone.
  Outcome receive(std::chrono::steady_clock::time_point deadline, Message& out) {
    std::unique_lock<std::mutex> held(mutex_);
    ready_.wait_until(held, deadline, [this] { return !queue_.empty() || senders_ == 0; });
    if (!queue_.empty()) {
      out = std::move(queue_.front());
      queue_.pop_front();
      return Outcome::message;
    }
    return senders_ == 0 ? Outcome::closed : Outcome::timeout;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
  int senders_;
};

// Reads both pipes at once until both reach their end or the runner cancels through `cancel_fd`.
void read_pipes(Channel& channel, OwnedFd out, OwnedFd err, int cancel_fd) {
  char buffer[8192];
  OwnedFd fds[2] = {std::move(out), std::move(err)};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    pollfd polled[3] = {{fds[0].fd, POLLIN, 0}, {fds[1].fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    if (::poll(polled, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (polled[2].revents) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !polled[k].revents) continue;
      ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {  // a failed read ends that stream like its end
        fds[k].reset();
        continue;
      }
      channel.send(Chunk{k == 1, std::string(buffer, static_cast<size_t>(got))});
    }
  }
  fds[0].reset();
  fds[1].reset();
  channel.sender_done();
}

}  // namespace

std::expected<ProcessOutput, ProcessFailure> run_process(const ProcessSpec& spec) {
  ChildSpec child_spec = spec.child;
  child_spec.pipe_stdin = spec.input.has_value();
  auto spawned = ChildProcess::spawn(child_spec);
  if (!spawned) return std::unexpected(ProcessFailure{ProcessFailure::Kind::start, spawned.error()});
  ChildProcess child = std::move(*spawned);
  // The input goes in on a thread of its own, so that a child that prints before it reads never blocks
  // on a full output pipe; a child that stops reading ends the write (EPIPE) when it goes.
  std::thread writer;
  if (spec.input) {
    writer = std::thread([in = OwnedFd(child.take_stdin()), &input = *spec.input] {
      for (std::string_view rest = input; !rest.empty();) {
        ssize_t n = ::write(in.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
    });
  }

  int cancel_fds[2];
  if (::pipe2(cancel_fds, O_CLOEXEC) != 0) {
    int code = errno;
    child.kill_tree();
    (void)child.wait();
    if (writer.joinable()) writer.join();
    return std::unexpected(ProcessFailure{ProcessFailure::Kind::start, os_error_text(code)});
  }
  OwnedFd cancel[2] = {OwnedFd(cancel_fds[0]), OwnedFd(cancel_fds[1])};

  auto channel = std::make_shared<Channel>(2);
  auto reader_done = std::make_shared<std::atomic<bool>>(false);
  std::thread reader([channel, reader_done, out = OwnedFd(child.take_stdout()), err = OwnedFd(child.take_stderr()),
                      cancel_fd = cancel[0].fd]() mutable {
    read_pipes(*channel, std::move(out), std::move(err), cancel_fd);
    reader_done->store(true);
  });
  std::thread waiter([channel, child]() mutable {
    channel->send(Exited{child.wait()});
    channel->sender_done();
  });

  auto finish = [&] {
    if (!reader_done->load()) {
      char wake = 1;
      (void)!::write(cancel[1].fd, &wake, 1);
    }
    reader.join();
    waiter.join();
    if (writer.joinable()) writer.join();
    cancel[0].reset();
    cancel[1].reset();
  };

  ProcessOutput output;
  auto append = [&](Chunk& chunk) {
    (chunk.is_stderr ? output.stderr_bytes : output.stdout_bytes).append(chunk.bytes);
  };

  std::optional<Result<int>> exit;
  while (!exit) {
    Message message;
    auto outcome = channel->receive(std::chrono::steady_clock::now() + spec.silence_timeout, message);
    if (outcome == Channel::Outcome::timeout) {
      child.kill_tree();
      finish();
      return std::unexpected(ProcessFailure{ProcessFailure::Kind::silence, {}});
    }
    if (outcome == Channel::Outcome::closed) {
      finish();
      return std::unexpected(ProcessFailure{ProcessFailure::Kind::lost, {}});
    }
    if (auto* chunk = std::get_if<Chunk>(&message)) append(*chunk);
    else exit = std::move(std::get<Exited>(message).code);
  }

  // Output written just before the exit may still be in the pipes; collect it, but only for a while.
  auto deadline = std::chrono::steady_clock::now() + spec.drain_grace;
  for (;;) {
    Message message;
    auto outcome = channel->receive(deadline, message);
    if (outcome != Channel::Outcome::message) break;
    if (auto* chunk = std::get_if<Chunk>(&message)) append(*chunk);
  }
  finish();
  for (;;) {  // what the reader sent before it stopped
    Message message;
    if (channel->receive(std::chrono::steady_clock::now(), message) != Channel::Outcome::message) break;
    if (auto* chunk = std::get_if<Chunk>(&message)) append(*chunk);
  }

  if (!*exit) return std::unexpected(ProcessFailure{ProcessFailure::Kind::wait, exit->error()});
  output.exit_code = **exit;
  return output;
}
