/*
 * Gives the GTK tests a running host, child processes and ways to wait for them. Waiting is done
 * by turning the default main loop from the test's own thread, because WebKit and GTK deliver
 * their results there. LoadedHost starts a host on the fixture pages, returns once both windows
 * have run their script, and records what the hooks receive under one mutex. Child runs a program
 * with its output captured in buffers that reading and waiting both fill.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "fixture_assets.h"

namespace harness {
namespace {

bool display_available = false;

// Stops at end of file and also when nothing is waiting, which requires a non-blocking descriptor.
void drain_fd(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

bool have_display() { return display_available; }
void set_have_display(bool available) { display_available = available; }

// Checks the condition before the clock, so one that already holds succeeds without turning the
// loop. Iterations do not block, and an idle loop sleeps 2 ms, so the limit is noticed even when
// no event comes.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

void spin_for(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  // The extra second lets the condition, not the limit, end the wait.
  spin_until([&] { return std::chrono::steady_clock::now() > deadline; }, duration + 1s);
}

// The body runs as an async function: its return value is the result, and a returned promise is
// awaited first. The call looks synchronous because it spins the loop until the callback has set
// done.
Result<Json> run_js(WebKitWebView* view, const std::string& body) {
  struct State {
    bool done = false;
    Result<Json> result = Json(nullptr);
  } state;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<State*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          state->result = fail(error ? error->message : "script failed");
          if (error) g_error_free(error);
        } else {
          // JSON has no undefined, so a script that returns nothing yields null.
          if (jsc_value_is_undefined(value)) {
            state->result = Json(nullptr);
          } else {
            char* text = jsc_value_to_json(value, 0);
            state->result = parse_json(text ? text : "null");
            g_free(text);
          }
          g_object_unref(value);
        }
        state->done = true;
      },
      &state);
  if (!spin_until([&] { return state.done; })) return fail("script did not finish");
  return state.result;
}

LoadedHost::LoadedHost() {
  host_ = std::make_unique<GtkHost>(fixture::assets(), false);
  HostHooks hooks;
  hooks.on_command = [this](std::string label, std::string name, CommandArgs args, Responder respond) {
    {
      std::lock_guard<std::mutex> held(mutex_);
      commands_.push_back({label, name, args});
    }
    Json answer = {{"label", label}, {"args", args.json}, {"rawBytes", args.raw_bytes}};
    if (name == "echo") {
      respond(answer);
    } else if (name == "echo_later") {
      // Answers from another thread, to exercise a reply that does not come from inside the hook.
      std::thread([respond, answer] { respond(answer); }).detach();
    } else if (name == "never") {
      // Lets go of the responder without answering, with one copy released on another thread.
      std::thread([respond] {}).detach();
    } else if (name == "held") {
      std::lock_guard<std::mutex> held(mutex_);
      held_.push_back(std::move(respond));
    } else if (name == "fail") {
      respond(fail("boom"));
    } else {
      respond(fail("Command " + name + " not found"));
    }
  };
  hooks.on_close_requested = [this](std::string label) {
    std::lock_guard<std::mutex> held(mutex_);
    close_requests_.push_back(label);
    return cancel_close;
  };
  auto started = host_->start(std::move(hooks), {"elvora-test"});
  if (!started) throw std::runtime_error(started.error());
  for (const char* label : {"main", "capture"}) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view(label)), TRUE);
    bool ready = spin_until([&] {
      // False until the page's script has run to its end, so polling it also covers a page that is
      // still loading.
      auto loaded = run_js(view(label), "return window.fixtureReady === true;");
      return loaded && *loaded == true;
    });
    if (!ready) throw std::runtime_error(std::string("page did not load in ") + label);
  }
}

LoadedHost::~LoadedHost() {
  // Destroyed by hand while the mutex and lists that the hooks reach through this still exist; the
  // spin then lets pending main loop work finish.
  host_.reset();
  spin_for(50ms);
}

std::vector<ReceivedCommand> LoadedHost::commands() {
  std::lock_guard<std::mutex> held(mutex_);
  return commands_;
}

std::vector<Responder> LoadedHost::take_held() {
  std::lock_guard<std::mutex> held(mutex_);
  // Passes the held responders to the caller and leaves the list empty, so a second call does not
  // return them again.
  return std::exchange(held_, {});
}

std::vector<std::string> LoadedHost::close_requests() {
  std::lock_guard<std::mutex> held(mutex_);
  return close_requests_;
}

Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
             const std::map<std::string, std::string>& env) {
  int out[2], err[2];
  // Close-on-exec keeps the raw pipe ends out of the new program; the dup2 copies made below do
  // not inherit the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // Exit codes 126 and 127 tell the parent that changing folder or starting the program failed.
    // _exit avoids running the parent's exit handlers in the forked copy.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write ends, or the pipes would never report that the child closed
  // them.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  kill_now();
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

// Returns one line without its newline and keeps the rest: from "a\nb" it gives "a" and leaves "b"
// for the next call.
std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (size_t end = out_buffer_.find('\n'); end != std::string::npos) {
      std::string line = out_buffer_.substr(0, end);
      out_buffer_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 100))) < 0) return std::nullopt;
    size_t before = out_buffer_.size();
    drain_fd(out_, out_buffer_);
    // Stderr is emptied as well, so a child that writes a lot there cannot stall on a full pipe.
    drain_fd(err_, err_buffer_);
    // The child has closed its output, nothing new came and no full line is left, so waiting
    // longer is pointless. An unfinished line stays in the buffer.
    if (out_buffer_.size() == before && (fds[0].revents & POLLHUP) && out_buffer_.find('\n') == std::string::npos)
      return std::nullopt;
  }
}

// Returns the exit code, or -1 on timeout or when a signal ended the child. The status is kept
// because a process can be reaped only once; later calls reuse it.
int Child::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      break;
    }
    drain_fd(out_, out_buffer_);
    drain_fd(err_, err_buffer_);
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(5ms);
  }
  // Picks up what was written between the last read and the exit.
  drain_fd(out_, out_buffer_);
  drain_fd(err_, err_buffer_);
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

std::string Child::stderr_text() {
  drain_fd(err_, err_buffer_);
  return err_buffer_;
}

void Child::kill_now() {
  // After reaping, the pid may belong to another process, so it must not be signalled again.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  status_ = status;
}

std::string probe_path() { return HOST_PROBE_PATH; }

std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // The kernel cuts process names to 15 characters, hence the missing last "s". A process that
    // ended since the listing fails to read and is passed over.
    if (!std::getline(stat, line) || line.find("(WebKitWebProces)") == std::string::npos) continue;
    // The fields start two characters after the last closing bracket, as the name itself may hold
    // spaces or brackets. In "12 (WebKitWebProces) S 7" the state is S and the parent 7.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == ::getpid()) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Gives an empty string when the process is gone. It reads to the end of the stream because files
// under /proc report no useful size.
std::string memory_map(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace harness
