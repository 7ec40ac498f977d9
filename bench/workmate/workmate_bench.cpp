// Workmate's Codex path under load, against the scriptable fake App Server:
//  1. text-delta notifications written by the peer at full speed, through the session's reader to emitted
//     events: events per second and per-event latency, beside the peer's own write rate (the same lines
//     drained and parsed by a bare read loop) and a bare in-process pipe echo of stamped lines, as ratios;
//  2. the tool-call round trip (the peer's request, the event, the answer, the peer's next request),
//     beside a bare client answering the same peer's calls on one thread (same lines, same parse), and a
//     bare round trip of one line through `cat`; once with a native peer as cheap per line as `cat`
//     (workmate_tool_peer, the same lines), so that ours / `cat` is what the program itself adds, and once
//     with the fake App Server. Each side's round trips are timed after `warm_up` of the same exchange: a
//     program and a child it has just started run on one core at first, where a round trip through `cat`
//     costs a third of what it costs once the scheduler has moved one of them to another core (within some
//     tens of milliseconds), as a session's threads and its server are once it has run for a while.
// The host stands in for the program's: each event is turned into its text (deltas come as text), and
// nothing waits for it.
// Latencies compare the monotonic clock stamped into each line when it was made with the clock when its
// event went out.
//
//   workmate_bench [deltas] [round trips] [rounds]   (defaults 50000, 2000 and 5; needs node on the PATH)
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/broken_pipe.h"
#include "core/paths.h"
#include "workmate/codex/workmate_codex_state.h"
#include "platform/fake/fake_host.h"
#include "support/bench_timing.h"
#include "support/fake_codex.h"
#include "support/temp_data_home.h"
#include "codex/app_server_command.h"
#include "codex/line_json.h"
#include "codex/line_reader.h"
#include "codex/line_writer.h"
#include "workmate/codex/session_threads.h"
#include "workmate/codex/tool_bridge.h"
#include "workmate/codex/workmate_turn.h"

namespace fs = std::filesystem;

namespace {

constexpr auto warm_up = std::chrono::milliseconds(250);

struct Stats {
  double per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
};

Stats stats_of(const std::vector<int64_t>& latencies_ns, int64_t first_ns, int64_t last_ns) {
  std::vector<double> latencies_us;
  latencies_us.reserve(latencies_ns.size());
  for (int64_t ns : latencies_ns) latencies_us.push_back(static_cast<double>(ns) / 1000.0);
  double seconds = static_cast<double>(std::max<int64_t>(last_ns - first_ns, 1)) / 1e9;
  return {static_cast<double>(latencies_ns.size()) / seconds, quantile(latencies_us, 0.5),
          quantile(latencies_us, 0.99)};
}

CodexInstall install_of(const FakeCodex& peer) { return {peer.resource_dir(), std::nullopt}; }

Json handshake(Json turn_start) {
  return Json{{"on",
               {{"initialize", Json::array({Json{{"reply", {{"userAgent", "bench"}}}}})},
                {"thread/start", Json::array({Json{{"reply", {{"thread", {{"id", "th1"}}}}}}})},
                {"turn/start", std::move(turn_start)}}}};
}

Json delta_flood(int count) {
  return Json{{"flood_timed", {{"count", count}, {"method", "item/agentMessage/delta"}}}};
}

// Counts the events the session sends, and answers tool calls while more are wanted: at once inside the
// event, or with `answer_elsewhere` from a thread of its own, as the program's front end answers through
// the main thread. Each event becomes its text, as a host sending it would; the waiting thread is woken
// only once the counts are met.
class BenchHost : public FakeHost {
 public:
  explicit BenchHost(bool answer_elsewhere = false) {
    if (answer_elsewhere) answerer_ = std::thread([this] { answer_loop(); });
  }
  ~BenchHost() override {
    if (!answerer_.joinable()) return;
    {
      std::lock_guard held(answers_mutex_);
      stopping_ = true;
    }
    answers_changed_.notify_all();
    answerer_.join();
  }
  void emit(std::string_view event, const Json& payload) override {
    int64_t now = monotonic_ns();
    sent_bytes_ += payload.dump().size();
    std::lock_guard held(mutex_);
    if (event == "workmate-codex-event" && payload["eventType"] == "text_delta") {
      latencies_.push_back(now - std::strtoll(payload["payload"]["delta"].get_ref<const std::string&>().c_str(), nullptr, 10));
      if (first_ == 0) first_ = now;
      last_ = now;
    } else if (event == tool_call_event) {
      // The calls of the warm-up are answered, not counted.
      if (warm_until_ == 0) warm_until_ = now + std::chrono::nanoseconds(warm_up).count();
      if (now < warm_until_) return pass_on(payload["requestId"].get<std::string>());
      if (first_ == 0) first_ = now;
      last_ = now;
      if (++calls_ <= wanted_calls && state) pass_on(payload["requestId"].get<std::string>());
    }
    if (latencies_.size() >= wanted_deltas_ && calls_ >= wanted_calls_) changed_.notify_all();
  }
  // The deltas come as their text, as the program's host sends them.
  void emit_text(std::string_view event, const std::string& payload_text) override {
    int64_t now = monotonic_ns();
    sent_bytes_ += payload_text.size();
    constexpr std::string_view delta_key = "\"eventType\":\"text_delta\"";
    size_t stamp = payload_text.find("\"delta\":\"");
    if (event != "workmate-codex-event" || payload_text.find(delta_key) == std::string::npos ||
        stamp == std::string::npos) {
      emit(event, Json::parse(payload_text));
      return;
    }
    std::lock_guard held(mutex_);
    latencies_.push_back(now - std::strtoll(payload_text.c_str() + stamp + 9, nullptr, 10));
    if (first_ == 0) first_ = now;
    last_ = now;
    if (latencies_.size() >= wanted_deltas_ && calls_ >= wanted_calls_) changed_.notify_all();
  }
  void wait_for(size_t deltas, size_t calls) {
    std::unique_lock held(mutex_);
    wanted_deltas_ = deltas;
    wanted_calls_ = calls;
    latencies_.reserve(deltas);
    changed_.wait(held, [&] { return latencies_.size() >= deltas && calls_ >= calls; });
  }
  WorkmateCodexState* state = nullptr;
  size_t wanted_calls = 0;
  std::vector<int64_t> latencies_;
  size_t calls_ = 0;
  int64_t first_ = 0;
  int64_t last_ = 0;

 private:
  void answer(const std::string& request_id) {
    (void)respond_workmate_codex_tool_call(*state, "bench", request_id, {"ok", true});
  }
  // Answered here, or handed to the answering thread.
  void pass_on(std::string request_id) {
    if (!answerer_.joinable()) return answer(request_id);
    {
      std::lock_guard answers(answers_mutex_);
      answers_.push_back(std::move(request_id));
    }
    answers_changed_.notify_one();
  }
  void answer_loop() {
    std::unique_lock held(answers_mutex_);
    for (;;) {
      answers_changed_.wait(held, [&] { return stopping_ || !answers_.empty(); });
      if (stopping_) return;
      std::string request_id = std::move(answers_.front());
      answers_.pop_front();
      held.unlock();
      answer(request_id);
      held.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread answerer_;
  std::mutex answers_mutex_;
  std::condition_variable answers_changed_;
  std::deque<std::string> answers_;
  bool stopping_ = false;
  size_t wanted_deltas_ = SIZE_MAX;
  size_t wanted_calls_ = SIZE_MAX;
  int64_t warm_until_ = 0;
  std::atomic<size_t> sent_bytes_{0};
};

WorkmateCodexRuntime runtime_for(const CodexInstall& install) {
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
Stats through_reader(FakeCodex& peer, int count) {
  peer.set_script(handshake(Json::array({Json{{"reply", {{"turn", {{"id", "tu1"}}}}}}, delta_flood(count)})));
  WorkmateCodexState state;
  BenchHost host;
  value_or_throw(start_workmate_turn(state, host, runtime_for(install_of(peer)), turn_request()));
  host.wait_for(static_cast<size_t>(count), 0);
  stop_workmate_sessions(state);
  if (!wait_for_workmate_threads(std::chrono::seconds(30))) throw std::runtime_error("session threads did not end");
  return stats_of(host.latencies_, host.first_, host.last_);
}

// The same flood drained by a bare read loop: how fast the peer writes. With `parse`, each line is also
// parsed into a value as the reader parses it, the least the reader must do with it.
Stats peer_write_rate(FakeCodex& peer, int count, bool parse) {
  peer.set_script(Json{{"start", Json::array({delta_flood(count)})}});
  fs::path folder = paths::app_local_data_dir() / (parse ? "drain-parse" : "drain");
  fs::create_directories(folder);
  ChildSpec spec = value_or_throw(codex_app_server_command(install_of(peer), folder));
  ChildProcess child = value_or_throw(ChildProcess::spawn(spec));
  codex::LineReader reader(OwnedFd(child.take_stdout()), codex::BadUtf8::end);
  std::vector<int64_t> latencies;
  int64_t first = 0;
  int64_t last = 0;
  while (latencies.size() < static_cast<size_t>(count)) {
    auto line = reader.next();
    if (!line) throw std::runtime_error("the peer stopped early");
    last = monotonic_ns();
    if (first == 0) first = last;
    if (parse) {
      Json message = value_or_throw(codex::parse_line_json(line->text));
      latencies.push_back(last - std::stoll(message["params"]["delta"].get<std::string>()));
    } else {
      auto stamp = line->text.find("\"delta\":\"");
      latencies.push_back(last - std::stoll(std::string(line->text.substr(stamp + 9))));
    }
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

Json tool_call_script() {
  Json call{{"request", "item/tool/call"}, {"id", "c"}, {"params", {{"callId", "c"}, {"tool", "t"}, {"arguments", Json::object()}}}};
  Json script = handshake(Json::array({Json{{"reply", {{"turn", {{"id", "tu1"}}}}}}, call}));
  script["responses"] = {{"c", Json::array({call})}};
  return script;
}

// Where the tool-call round trips run: the session's install, and how a bare client starts the same peer
// with the call first.
struct ToolPeer {
  CodexInstall install;
  std::function<ChildSpec()> bare_client_spec;
};

ToolPeer node_tool_peer(FakeCodex& peer) {
  return {install_of(peer), [&peer] {
            Json script = tool_call_script();
            script["start"] = Json::array({script["on"]["turn/start"][1]});
            peer.set_script(script);
            fs::path folder = paths::app_local_data_dir() / "bare-client";
            fs::create_directories(folder);
            return value_or_throw(codex_app_server_command(install_of(peer), folder));
          }};
}

// The native peer laid out as a Codex distribution: codex/<triple>/bin/codex links to it.
ToolPeer native_tool_peer() {
  fs::path resources = paths::app_local_data_dir() / "native-peer";
  fs::path bin = resources / "codex" / codex_target_triple() / "bin";
  fs::create_directories(bin);
  fs::create_directories(bin.parent_path() / "codex-path");
  if (!fs::exists(bin / "codex")) fs::create_symlink(WORKMATE_TOOL_PEER, bin / "codex");
  return {{resources, std::nullopt}, [] { return ChildSpec{WORKMATE_TOOL_PEER, {"calls"}, std::nullopt, {}, true}; }};
}

// Seconds per tool-call round trip, the answer given as soon as the call's event goes out (inside it, or
// from another thread).
double tool_call_round_trip(const CodexInstall& install, int count, bool answer_elsewhere) {
  WorkmateCodexState state;
  BenchHost host(answer_elsewhere);
  host.state = &state;
  host.wanted_calls = static_cast<size_t>(count);
  value_or_throw(start_workmate_turn(state, host, runtime_for(install), turn_request()));
  host.wait_for(0, static_cast<size_t>(count) + 1);
  stop_workmate_sessions(state);
  if (!wait_for_workmate_threads(std::chrono::seconds(30))) throw std::runtime_error("session threads did not end");
  return (host.last_ - host.first_) / 1e9 / count;
}

// Seconds per round trip of a bare client with the same peer: it reads and parses each call and writes the
// answer the bridge gives, on one thread.
double bare_peer_round_trip(const ChildSpec& spec, int count) {
  ChildProcess child = value_or_throw(ChildProcess::spawn(spec));
  int input = child.take_stdin();
  codex::LineReader reader(OwnedFd(child.take_stdout()), codex::BadUtf8::end);
  auto next_call = [&] {
    auto line = reader.next();
    if (!line) throw std::runtime_error("the peer stopped early");
    return *line;
  };
  auto answer = [&](const codex::Line& line) {
    Json call = value_or_throw(parse_json(line.text));
    Json answer{{"id", call["id"]},
                {"result", {{"contentItems", Json::array({Json{{"text", "ok"}, {"type", "inputText"}}})}, {"success", true}}}};
    value_or_throw(codex::write_line(input, answer.dump(), {"", ""}));
  };
  for (auto until = std::chrono::steady_clock::now() + warm_up; std::chrono::steady_clock::now() < until;)
    answer(next_call());
  int64_t first = 0;
  for (int i = 0; i <= count; ++i) {
    codex::Line line = next_call();
    if (i == 0) first = monotonic_ns();
    if (i == count) break;
    answer(line);
  }
  double seconds = static_cast<double>(monotonic_ns() - first) / 1e9;
  ::close(input);
  child.kill_tree();
  (void)child.wait();
  return seconds / count;
}

// Seconds per line written to `cat` and read back.
double bare_round_trip(int count) {
  ChildProcess child = value_or_throw(ChildProcess::spawn(ChildSpec{"cat", {}, std::nullopt, {}, true}));
  int input = child.take_stdin();
  codex::LineReader reader(OwnedFd(child.take_stdout()), codex::BadUtf8::end);
  auto round_trip = [&] {
    value_or_throw(codex::write_line(input, "{\"id\":\"c\",\"result\":{}}", {"", ""}));
    if (!reader.next()) throw std::runtime_error("cat stopped");
  };
  for (auto until = std::chrono::steady_clock::now() + warm_up; std::chrono::steady_clock::now() < until;) round_trip();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) round_trip();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(input);
  (void)child.wait();
  return seconds / count;
}

void print(const char* name, const Stats& s) {
  fmt::print("  {:<34} {:>12.0f} lines/s   latency p50 {:>10.1f} us   p99 {:>10.1f} us\n", name, s.per_second, s.p50_us, s.p99_us);
}

// The median of each figure over interleaved rounds, so a change in the machine's load touches every side.
Stats median_of(const std::vector<Stats>& rounds) {
  auto field = [&](double Stats::*member) {
    std::vector<double> values;
    for (const Stats& s : rounds) values.push_back(s.*member);
    return quantile(std::move(values), 0.5);
  };
  return {field(&Stats::per_second), field(&Stats::p50_us), field(&Stats::p99_us)};
}

}  // namespace

int main(int argc, char** argv) {
  ignore_broken_pipe_signal();
  return run_in_temp_data_home([&](const fs::path&) {
    int deltas = argc > 1 ? std::stoi(argv[1]) : 50'000;
    int round_trips = argc > 2 ? std::stoi(argv[2]) : 2'000;
    int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
    FakeCodex peer(Json::object(), codex_target_triple());

    fmt::print("Text deltas at full speed ({} lines, median of {} rounds):\n", deltas, rounds);
    std::vector<Stats> drained, parsed_rounds, ours_rounds, echoed;
    for (int i = 0; i < rounds; ++i) {
      drained.push_back(peer_write_rate(peer, deltas, false));
      parsed_rounds.push_back(peer_write_rate(peer, deltas, true));
      ours_rounds.push_back(through_reader(peer, deltas));
      echoed.push_back(bare_pipe_echo(deltas));
    }
    Stats from_peer = median_of(drained);
    Stats parsed = median_of(parsed_rounds);
    Stats ours = median_of(ours_rounds);
    Stats bare = median_of(echoed);
    print("peer -> bare drain", from_peer);
    print("peer -> bare drain + parse", parsed);
    print("peer -> reader -> events", ours);
    print("bare pipe echo (in process)", bare);
    fmt::print("  events/s ours / peer's write rate: {:.2f}   ours / drain + parse: {:.2f}\n",
               ours.per_second / from_peer.per_second, ours.per_second / parsed.per_second);
    fmt::print("  p50 latency ours / peer drain: {:.2f}   ours / bare echo: {:.2f}\n", ours.p50_us / from_peer.p50_us,
               ours.p50_us / bare.p50_us);

    ToolPeer native = native_tool_peer();
    ToolPeer node = node_tool_peer(peer);
    fmt::print("Tool-call round trips ({}, median of {} rounds):\n", round_trips, rounds);
    std::vector<double> tools, tools_elsewhere, bare_clients, node_tools, node_tools_elsewhere, node_bare_clients,
        plains;
    for (int i = 0; i < rounds; ++i) {
      tools.push_back(tool_call_round_trip(native.install, round_trips, false));
      plains.push_back(bare_round_trip(round_trips));
      tools_elsewhere.push_back(tool_call_round_trip(native.install, round_trips, true));
      bare_clients.push_back(bare_peer_round_trip(native.bare_client_spec(), round_trips));
      peer.set_script(tool_call_script());
      node_tools.push_back(tool_call_round_trip(node.install, round_trips, false));
      node_tools_elsewhere.push_back(tool_call_round_trip(node.install, round_trips, true));
      node_bare_clients.push_back(bare_peer_round_trip(node.bare_client_spec(), round_trips));
    }
    auto median = [](std::vector<double> values) { return quantile(std::move(values), 0.5) * 1e6; };
    double tool = median(tools), tool_elsewhere = median(tools_elsewhere), bare_client = median(bare_clients);
    double node_tool = median(node_tools), node_tool_elsewhere = median(node_tools_elsewhere);
    double node_bare_client = median(node_bare_clients), plain = median(plains);
    fmt::print("  one line through cat                  {:>8.1f} us\n", plain);
    fmt::print("  native peer: through the bridge       {:>8.1f} us   answered from another thread {:>8.1f} us\n",
               tool, tool_elsewhere);
    fmt::print("               bare client              {:>8.1f} us\n", bare_client);
    fmt::print("    ours / cat: {:.2f}   from another thread: {:.2f}   (goal <= 2)\n", tool / plain, tool_elsewhere / plain);
    fmt::print("    ours / bare client: {:.2f}   from another thread: {:.2f}   bare client / cat: {:.2f}\n",
               tool / bare_client, tool_elsewhere / bare_client, bare_client / plain);
    fmt::print("  node peer:   through the bridge       {:>8.1f} us   answered from another thread {:>8.1f} us\n",
               node_tool, node_tool_elsewhere);
    fmt::print("               bare client              {:>8.1f} us\n", node_bare_client);
    fmt::print("    ours / bare client: {:.2f}   from another thread: {:.2f}   ours / cat: {:.2f} and {:.2f}\n",
               node_tool / node_bare_client, node_tool_elsewhere / node_bare_client, node_tool / plain,
               node_tool_elsewhere / plain);
  });
}
