#pragma once
// Driving real GTK windows and web views from tests: the main loop, page scripts, child programs.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/result.h"
#include "platform/gtk/gtk_host.h"
#include "support/temp_dir.h"

namespace harness {

using namespace std::chrono_literals;

// Whether GTK could open the X display (set up once by the test program's main).
[[nodiscard]] bool have_display();
void set_have_display(bool available);

#define SKIP_WITHOUT_DISPLAY() \
  if (!harness::have_display()) GTEST_SKIP() << "needs an X display: run under xvfb-run -a dbus-run-session --"

// Runs the main loop until `done` holds or `limit` passes (a guard against hanging, not a timing check).
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);
void spin_for(std::chrono::milliseconds duration);

// Runs `body` as the body of an async function in the page's main world and answers its result as JSON.
[[nodiscard]] Result<Json> run_js(WebKitWebView* view, const std::string& body);

// One application command as the host handed it over.
struct ReceivedCommand {
  std::string label;
  std::string name;
  CommandArgs args;
};

// A GtkHost with the fixture front end in both configured windows, pages loaded. Commands: "echo"
// answers {label, args} at once, "echo_later" from another thread, "fail" with "boom"; "never" lets its
// responder go unanswered on another thread; "held" keeps its responder for the test (take_held).
class LoadedHost {
 public:
  LoadedHost();
  ~LoadedHost();
  GtkHost& host() { return *host_; }
  WebKitWebView* view(std::string_view label) { return host_->webview(label); }
  [[nodiscard]] std::vector<ReceivedCommand> commands();
  [[nodiscard]] std::vector<std::string> close_requests();
  [[nodiscard]] std::vector<Responder> take_held();
  bool cancel_close = true;
  const std::filesystem::path& data_home() const { return data_home_.path(); }

 private:
  ScopedDataHome data_home_;
  std::unique_ptr<GtkHost> host_;
  std::mutex mutex_;
  std::vector<ReceivedCommand> commands_;
  std::vector<std::string> close_requests_;
  std::vector<Responder> held_;
};

// A child program with its standard output and error read line by line.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
        const std::map<std::string, std::string>& env = {});
  ~Child();  // kills the child if it still runs
  // The next line of standard output, waiting up to `limit`.
  [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds limit = 30s);
  // Waits for the exit and answers the exit code (-1 after a signal or `limit`).
  int wait(std::chrono::milliseconds limit = 30s);
  [[nodiscard]] std::string stderr_text();
  void kill_now();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_buffer_;
  std::string err_buffer_;
  std::optional<int> status_;
};

// A suite whose tests share one LoadedHost, made once the display is known to be there.
class LoadedHostSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (have_display()) loaded = new LoadedHost();
  }
  static void TearDownTestSuite() {
    delete loaded;
    loaded = nullptr;
  }
  void SetUp() override { SKIP_WITHOUT_DISPLAY(); }

  static inline LoadedHost* loaded = nullptr;
};

// The probe program built beside the tests.
[[nodiscard]] std::string probe_path();

// The engine's web processes this test program has started, and the text of a process's memory map.
[[nodiscard]] std::vector<pid_t> web_processes();
[[nodiscard]] std::string memory_map(pid_t pid);

}  // namespace harness
