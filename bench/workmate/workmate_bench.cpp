// Workmate's Codex path under load, against the scriptable fake App Server:
//  1. text-delta notifications written by the peer at full speed, through the session's reader to emitted
//     events: events per second and per-event latency, beside the peer's own write rate (the same lines
//     drained by a bare read loop) and a bare in-process pipe echo of stamped lines, as ratios;
//  2. the tool-call round trip (the peer's request, the event, the answer, the peer's next request),
//     beside a bare round trip of one line through `cat`.
// Latencies compare the monotonic clock stamped into each line when it was made with the clock when its
// event went out.
//
//   workmate_bench [deltas] [round trips]   (defaults 50000 and 2000; needs node on the PATH)
#include <fmt/format.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "workmate/codex/workmate_codex_state.h"
#include "platform/fake/fake_host.h"
#include "support/bench_timing.h"
#include "codex/app_server_command.h"
#include "codex/line_reader.h"
#include "codex/line_writer.h"
#include "workmate/codex/session_threads.h"
#include "workmate/codex/tool_bridge.h"
#include "workmate/codex/workmate_turn.h"

namespace fs = std::filesystem;

namespace {

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Stats {
  double per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
};

Stats stats_of(std::vector<int64_t> latencies_ns, int64_t first_ns, int64_t last_ns) {
  std::sort(latencies_ns.begin(), latencies_ns.end());
  auto at = [&](double q) { return latencies_ns[static_cast<size_t>(q * static_cast<double>(latencies_ns.size() - 1))] / 1000.0; };
  double seconds = std::max<int64_t>(last_ns - first_ns, 1) / 1e9;
  return {static_cast<double>(latencies_ns.size()) / seconds, at(0.5), at(0.99)};
}

// A data home and the fake server laid out as a Codex distribution in a resource folder of its own.
class PeerTree {
 public:
  PeerTree() {
    char pattern[] = "/tmp/elvora-workmate-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::path platform = root_ / "resources" / "codex" / codex_target_triple();
    fs::create_directories(platform / "bin");
    fs::create_directories(platform / "codex-path");
    fs::create_directories(root_ / "state");
    fs::create_directories(root_ / "data");
    std::ofstream(platform / "bin" / "codex")
        << "#!/bin/sh\nexec node \"" ELVORA_TEST_PEERS_DIR "/fake_codex_app_server.mjs\" \"$@\"\n";
    fs::permissions(platform / "bin" / "codex", fs::perms::owner_all, fs::perm_options::replace);
    setenv("FAKE_CODEX_DIR", (root_ / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  ~PeerTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void script(const Json& script) const {
    for (const auto& entry : fs::directory_iterator(root_ / "state")) fs::remove_all(entry.path());
    std::ofstream(root_ / "state" / "script.json") << script.dump();
  }
  CodexInstall install() const { return {root_ / "resources", std::nullopt}; }

 private:
  fs::path root_;
};

Json handshake(Json turn_start) {
  return Json{{"on",
               {{"initialize", Json::array({Json{{"reply", {{"userAgent", "bench"}}}}})},
                {"thread/start", Json::array({Json{{"reply", {{"thread", {{"id", "th1"}}}}}}})},
                {"turn/start", std::move(turn_start)}}}};
}

Json delta_flood(int count) {
  return Json{{"flood_timed", {{"count", count}, {"method", "item/agentMessage/delta"}}}};
}

// Counts the events the session sends, and answers tool calls at once while more are wanted.
class BenchHost : public FakeHost {
 public:
  void emit(std::string_view event, const Json& payload) override {
    int64_t now = monotonic_ns();
    std::lock_guard held(mutex_);
    if (event == "workmate-codex-event" && payload["eventType"] == "text_delta") {
      latencies_.push_back(now - std::stoll(payload["payload"]["delta"].get<std::string>()));
      if (first_ == 0) first_ = now;
      last_ = now;
    } else if (event == tool_call_event) {
      if (first_ == 0) first_ = now;
      last_ = now;
      if (++calls_ <= wanted_calls && state)
        (void)respond_workmate_codex_tool_call(*state, payload["chatId"].get<std::string>(),
                                               payload["requestId"].get<std::string>(), {"ok", true});
    }
    changed_.notify_all();
  }
  void wait_for(size_t deltas, size_t calls) {
    std::unique_lock held(mutex_);
    changed_.wait(held, [&] { return latencies_.size() >= deltas && calls_ >= calls; });
  }
  WorkmateCodexState* state = nullptr;
  size_t wanted_calls = 0;
  std::vector<int64_t> latencies_;
  size_t calls_ = 0;
  int64_t first_ = 0;
  int64_t last_ = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

WorkmateCodexRuntime runtime_for(const PeerTree& tree) {
  CodexInstall install = tree.install();
  return {[install](const fs::path& folder) { return codex_app_server_command(install, folder); },
          paths::app_local_data_dir() / "workmate-codex", {}};
}

WorkmateTurnRequest turn_request() {
  WorkmateTurnRequest request;
  request.chat_id = "bench";
  request.input = Json::array({Json{{"type", "text"}, {"text", "go"}}});
  return request;
}

// The session's reader: the peer floods deltas after accepting the turn.
Stats through_reader(const PeerTree& tree, int count) {
  tree.script(handshake(Json::array({Json{{"reply", {{"turn", {{"id", "tu1"}}}}}}, delta_flood(count)})));
  WorkmateCodexState state;
  BenchHost host;
  value_or_throw(start_workmate_turn(state, host, runtime_for(tree), turn_request()));
  host.wait_for(static_cast<size_t>(count), 0);
  stop_workmate_sessions(state);
  if (!wait_for_workmate_threads(std::chrono::seconds(30))) throw std::runtime_error("session threads did not end");
  return stats_of(host.latencies_, host.first_, host.last_);
}

// The same flood drained by a bare read loop: how fast the peer writes.
Stats peer_write_rate(const PeerTree& tree, int count) {
  tree.script(Json{{"start", Json::array({delta_flood(count)})}});
  fs::path folder = paths::app_local_data_dir() / "drain";
  fs::create_directories(folder);
  ChildProcess child = value_or_throw(ChildProcess::spawn(value_or_throw(codex_app_server_command(tree.install(), folder))));
  codex::LineReader reader(OwnedFd(child.take_stdout()), codex::BadUtf8::end);
  std::vector<int64_t> latencies;
  int64_t first = 0;
  int64_t last = 0;
  while (latencies.size() < static_cast<size_t>(count)) {
    auto line = reader.next();
    if (!line) throw std::runtime_error("the peer stopped early");
    last = monotonic_ns();
    if (first == 0) first = last;
    auto stamp = line->text.find("\"delta\":\"");
    latencies.push_back(last - std::stoll(std::string(line->text.substr(stamp + 9))));
  }
  child.kill_tree();
  (void)child.wait();
  return stats_of(latencies, first, last);
}

// Stamped lines written into a pipe by one thread and read back by another.
Stats bare_pipe_echo(int count) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::thread writer([&] {
    for (int done = 0; done < count; done += 64) {
      std::string text;
      for (int i = 0; i < std::min(64, count - done); ++i) text += fmt::format("{}\n", monotonic_ns());
      text.pop_back();  // write_line ends the last line
      value_or_throw(codex::write_line(fds[1], text, {"", ""}));
    }
    ::close(fds[1]);
  });
  codex::LineReader reader(OwnedFd(fds[0]), codex::BadUtf8::end);
  std::vector<int64_t> latencies;
  int64_t first = 0;
  int64_t last = 0;
  while (auto line = reader.next()) {
    last = monotonic_ns();
    if (first == 0) first = last;
    latencies.push_back(last - std::stoll(std::string(line->text)));
  }
  writer.join();
  return stats_of(latencies, first, last);
}

// Seconds per tool-call round trip, the answer given as soon as the call's event goes out.
double tool_call_round_trip(const PeerTree& tree, int count) {
  Json call{{"request", "item/tool/call"}, {"id", "c"}, {"params", {{"callId", "c"}, {"tool", "t"}, {"arguments", Json::object()}}}};
  Json script = handshake(Json::array({Json{{"reply", {{"turn", {{"id", "tu1"}}}}}}, call}));
  script["responses"] = {{"c", Json::array({call})}};
  tree.script(script);
  WorkmateCodexState state;
  BenchHost host;
  host.state = &state;
  host.wanted_calls = static_cast<size_t>(count);
  value_or_throw(start_workmate_turn(state, host, runtime_for(tree), turn_request()));
  host.wait_for(0, static_cast<size_t>(count) + 1);
  stop_workmate_sessions(state);
  if (!wait_for_workmate_threads(std::chrono::seconds(30))) throw std::runtime_error("session threads did not end");
  return (host.last_ - host.first_) / 1e9 / count;
}

// Seconds per line written to `cat` and read back.
double bare_round_trip(int count) {
  ChildProcess child = value_or_throw(ChildProcess::spawn(ChildSpec{"cat", {}, std::nullopt, {}, true}));
  int input = child.take_stdin();
  codex::LineReader reader(OwnedFd(child.take_stdout()), codex::BadUtf8::end);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    value_or_throw(codex::write_line(input, "{\"id\":\"c\",\"result\":{}}", {"", ""}));
    if (!reader.next()) throw std::runtime_error("cat stopped");
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(input);
  (void)child.wait();
  return seconds / count;
}

void print(const char* name, const Stats& s) {
  fmt::print("  {:<34} {:>12.0f} lines/s   latency p50 {:>10.1f} us   p99 {:>10.1f} us\n", name, s.per_second, s.p50_us, s.p99_us);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int deltas = argc > 1 ? std::stoi(argv[1]) : 50'000;
    int round_trips = argc > 2 ? std::stoi(argv[2]) : 2'000;
    PeerTree tree;

    fmt::print("Text deltas at full speed ({} lines):\n", deltas);
    Stats peer = peer_write_rate(tree, deltas);
    Stats ours = through_reader(tree, deltas);
    Stats bare = bare_pipe_echo(deltas);
    print("peer -> bare drain", peer);
    print("peer -> reader -> events", ours);
    print("bare pipe echo (in process)", bare);
    fmt::print("  events/s ours / peer's write rate: {:.2f}\n", ours.per_second / peer.per_second);
    fmt::print("  p50 latency ours / peer drain: {:.2f}   ours / bare echo: {:.2f}\n", ours.p50_us / peer.p50_us,
               ours.p50_us / bare.p50_us);

    fmt::print("Tool-call round trips ({}):\n", round_trips);
    double tool = tool_call_round_trip(tree, round_trips);
    double plain = bare_round_trip(round_trips);
    fmt::print("  tool call through the bridge     {:>10.1f} us\n", tool * 1e6);
    fmt::print("  one line through cat             {:>10.1f} us\n", plain * 1e6);
    fmt::print("  ours / bare: {:.2f}\n", tool / plain);
  } catch (const std::exception& error) {
    fmt::print(stderr, "workmate_bench: {}\n", error.what());
    return 1;
  }
  return 0;
}
