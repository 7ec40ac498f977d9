// The Workbench Codex runtime under load and at start.
//
// 1. The fake App Server floods a turn with started and completed command items. Events per second and
//    the latency from the peer writing an item's line to the step event handed to the host (p50, p99),
//    beside the raw throughput of the same lines read from the same peer by a plain line reader.
// 2. The real Codex CLI with the loopback model peer: a run's start to its first stream event, beside
//    the CLI's own start (spawn to the initialize answer).
//
//   codex_runtime_bench [items]   (default 2000; needs node and the pinned CLI of tools/codex)
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "core/broken_pipe.h"
#include "core/process_runner.h"
#include "platform/fake/fake_host.h"
#include "support/bench_timing.h"
#include "support/fake_codex.h"
#include "workbench/runtime/codex_account.h"
#include "codex/line_reader.h"
#include "workbench/runtime/rpc_pipe.h"
#include "workbench/runtime/real_codex.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

using namespace std::chrono_literals;

namespace {

// Notes when each stream event reaches the host, and the latency of step events from their stamped id.
class TimingHost : public FakeHost {
 public:
  void emit(std::string_view event, const Json& payload) override {
    if (event != "workbench-message-stream") return;
    const Json& block = payload["payload"].value("block", Json::object());
    note(block.value("itemId", ""));
  }
  // Stream events come as text; the item id is read out of it as a page would, without a tree.
  void emit_text(std::string_view event, const std::string& text) override {
    if (event != "workbench-message-stream") return;
    constexpr std::string_view key = "\"itemId\":\"";
    size_t at = text.find(key);
    if (at == std::string::npos) return note("");
    at += key.size();
    note(text.substr(at, text.find('"', at) - at));
  }
  void note(const std::string& id) {
    int64_t now = monotonic_ns();
    std::lock_guard held(mutex);
    if (!first_event_ns) first_event_ns = now;
    if (auto dash = id.rfind('-'); id.starts_with("i-") && dash != std::string::npos) {
      latencies_us.push_back(double(now - std::stoll(id.substr(dash + 1))) / 1000.0);
      last_step_ns = now;
      if (!first_step_ns) first_step_ns = now;
    }
  }
  std::mutex mutex;
  std::vector<double> latencies_us;
  int64_t first_event_ns = 0, first_step_ns = 0, last_step_ns = 0;
};

struct Runtime {
  explicit Runtime(Host& host, CodexInstall codex)
      : app{host, db.shared(), sessions, queued, index, account, login, settings_with(std::move(codex))} {
    CodexAccountStatus signed_in;
    signed_in.signed_in = true;
    (void)publish_codex_account(app, signed_in, false);
  }
  ~Runtime() {
    (void)shutdown_workbench_sessions(app, app_closing_reason);
    app.threads->wait_idle(30s);
  }
  static RuntimeSettings settings_with(CodexInstall codex) {
    RuntimeSettings s;
    s.codex = std::move(codex);
    s.timings.silence_limit = 300s;
    s.timings.stall_after = 300s;
    s.timings.after_item_limit = 300s;
    s.stall_log_dir = std::filesystem::temp_directory_path() / "elvora-bench-logs";
    return s;
  }
  Workbench workbench(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    init_repo(folder);
    return linked_workbench(db.guarded(), db.add_idea(), folder);
  }
  WorkbenchDb db;
  Guarded<WorkbenchSessionMap> sessions;
  Guarded<QueuedRunMap> queued;
  Guarded<RunIndexMap> index;
  Guarded<CodexAccountStatus> account;
  Guarded<std::shared_ptr<WorkbenchLoginSession>> login;
  WorkbenchApp app;
};

void flood(int items) {
  Json reply_empty = {{"reply", Json::object()}};
  Json turn = Json::array({Json{{"reply", {{"turn", {{"id", "t"}}}}}},
                           Json{{"notify", "turn/started"}, {"params", {{"turn", {{"id", "t"}}}}}},
                           Json{{"flood_items", {{"count", items}}}},
                           Json{{"notify", "turn/completed"}, {"params", {{"turn", {{"id", "t"}, {"status", "completed"}}}}}}});
  Json script = {{"instances", Json::array({
                     Json{{"on", {{"initialize", Json::array({reply_empty})},
                                  {"thread/start", Json::array({Json{{"reply", {{"thread", {{"id", "thr"}}}}}}})},
                                  {"turn/start", turn}}}},
                     Json{{"start", Json::array({Json{{"flood_items", {{"count", items}}}}, Json{{"exit", 0}}})}},
                 })}};
  FakeCodex fake(script, codex_target_triple());
  TimingHost host;
  TempDir work;
  {
    Runtime runtime(host, {fake.resource_dir(), std::nullopt});
    Workbench workbench = runtime.workbench(work / "repo");
    auto started = begin_workbench_run(runtime.app, {.workbench_id = workbench.id, .content = "flood"});
    if (!started) throw std::runtime_error(started.error());
    wait_until([&] {
      std::lock_guard held(host.mutex);
      return host.latencies_us.size() >= size_t(2 * items);
    }, 600s);
  }
  std::vector<double> latencies;
  double runtime_seconds;
  {
    std::lock_guard held(host.mutex);
    latencies = host.latencies_us;
    runtime_seconds = double(host.last_step_ns - host.first_step_ns) / 1e9;
  }
  double events_per_second = double(latencies.size()) / std::max(runtime_seconds, 1e-9);

  // The same lines from the same peer, read by a plain line reader.
  auto spec = codex_app_server_command({fake.resource_dir(), std::nullopt}, work.path()).value();
  auto child = ChildProcess::spawn(spec).value();
  OwnedFd in(child.take_stdin()), out(child.take_stdout()), err(child.take_stderr());
  size_t lines = 0;
  int64_t first_ns = 0, last_ns = 0;
  codex::read_lines(std::move(out), codex::BadUtf8::replace, [&](const codex::Line&) {
    last_ns = monotonic_ns();
    if (!first_ns) first_ns = last_ns;
    ++lines;
  });
  (void)child.wait();
  double raw_per_second = double(lines) / std::max(double(last_ns - first_ns) / 1e9, 1e-9);

  fmt::print("step events through the runtime: {} events, {:.0f} events/s, latency p50 {:.0f} us, p99 {:.0f} us\n",
             latencies.size(), events_per_second, quantile(latencies, 0.5), quantile(latencies, 0.99));
  fmt::print("same lines by a plain line reader: {} lines, {:.0f} lines/s\n", lines, raw_per_second);
  fmt::print("ratio runtime / plain reader throughput: {:.3f}\n", events_per_second / raw_per_second);
}

void real_start() {
  TimingHost host;
  RealCodex real;
  TempDir work;
  // The CLI's own start: spawn to the initialize answer.
  double server_start;
  {
    auto spec = codex_app_server_command(real.install(), work.path()).value();
    int64_t began = monotonic_ns();
    auto child = ChildProcess::spawn(spec).value();
    RpcPipe rpc;
    **rpc.stdin_writer->lock() = OwnedFd(child.take_stdin());
    OwnedFd out(child.take_stdout()), err(child.take_stderr());
    std::thread reader([&] {
      codex::read_lines(std::move(out), codex::BadUtf8::replace, [&](const codex::Line& line) {
        (void)resolve_rpc_reply(*rpc.pending_replies, SortedJson::parse(line.text, nullptr, false));
      });
    });
    auto ready = workbench_initialize(rpc, 60s);
    server_start = double(monotonic_ns() - began) / 1e6;
    if (!ready) throw std::runtime_error(ready.error());
    child.kill_tree();
    (void)child.wait();
    reader.join();
  }
  double first_event;
  {
    Runtime runtime(host, real.install());
    Workbench workbench = runtime.workbench(work / "repo");
    int64_t began = monotonic_ns();
    auto started = begin_workbench_run(runtime.app, {.workbench_id = workbench.id, .content = "hello", .access_mode = "open"});
    if (!started) throw std::runtime_error(started.error());
    wait_until([&] {
      std::lock_guard held(host.mutex);
      return host.first_event_ns != 0;
    }, 120s);
    std::lock_guard held(host.mutex);
    first_event = double(host.first_event_ns - began) / 1e6;
  }
  fmt::print("real CLI: run start to first stream event {:.0f} ms; CLI start (spawn to initialize answer) {:.0f} ms\n",
             first_event, server_start);
  fmt::print("ratio first stream event / CLI start: {:.2f}\n", first_event / server_start);
}

}  // namespace

int main(int argc, char** argv) {
  ignore_broken_pipe_signal();
  int items = argc > 1 ? std::atoi(argv[1]) : 2000;
  isolate_git_environment();
  try {
    flood(items);
    real_start();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "codex_runtime_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
