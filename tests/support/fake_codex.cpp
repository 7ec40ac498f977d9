/*
 * Puts a scripted codex in a temporary folder and lets a test see what each started process did.
 * The constructor lays out the folders, a launcher that runs a Node program, and the script. Test
 * and processes share only files in the state folder, whose path is set in FAKE_CODEX_DIR. The
 * accessors read the files of instance n, counted from 0, and give empty results while these do
 * not exist.
 */
#include "support/fake_codex.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as empty text, so callers may ask before a
// process has written anything.
std::string read_or_empty(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Text that does not start with a number makes stol throw; a line break after the number does no
// harm.
std::optional<pid_t> pid_in(const fs::path& path) {
  std::string text = read_or_empty(path);
  if (text.empty()) return std::nullopt;
  return static_cast<pid_t>(std::stol(text));
}

}  // namespace

// dir_ must be declared before the members set here, since they are built from its path in
// declaration order.
FakeCodex::FakeCodex(const Json& script, const std::string& triple)
    : platform_(dir_ / "resources" / "codex" / triple), state_(dir_ / "state"),
      env_("FAKE_CODEX_DIR", (dir_ / "state").string()) {
  fs::create_directories(platform_ / "bin");
  fs::create_directories(platform_ / "codex-path");
  fs::create_directories(state_);
  fs::path executable = platform_ / "bin" / "codex";
  // exec replaces the shell, so the process id the test sees is that of node, and signals reach it
  // directly. "$@" passes the arguments on unchanged.
  write_file(executable, "#!/bin/sh\nexec node \"" ELVORA_TEST_PEERS_DIR "/fake_codex_app_server.mjs\" \"$@\"\n");
  fs::permissions(executable, fs::perms::owner_all, fs::perm_options::replace);
  set_script(script);
}

void FakeCodex::set_script(const Json& script) { write_file(state_ / "script.json", script.dump()); }

int FakeCodex::started() const {
  // Counts up to the first gap: with instance-0 and instance-1 present the result is 2.
  int n = 0;
  while (fs::exists(state_ / ("instance-" + std::to_string(n)))) ++n;
  return n;
}

std::string FakeCodex::received(int n) const {
  return read_or_empty(state_ / ("instance-" + std::to_string(n) + ".stdin.log"));
}

std::vector<Json> FakeCodex::received_messages(int n) const {
  std::vector<Json> out;
  std::istringstream lines(received(n));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // With exceptions off, a line that is not JSON becomes a discarded value and keeps its place
    // in the list.
    out.push_back(Json::parse(line, nullptr, false));
  }
  return out;
}

std::vector<Json> FakeCodex::requests(int n, const std::string& method) const {
  std::vector<Json> out;
  for (Json& message : received_messages(n)) {
    // A request has both an id and a method; a notification lacks the id and a response the
    // method. The object check comes first because value() throws on other types.
    if (message.is_object() && message.contains("id") && message.value("method", "") == method)
      out.push_back(std::move(message));
  }
  return out;
}

std::optional<pid_t> FakeCodex::pid(int n) const {
  return pid_in(state_ / ("instance-" + std::to_string(n) + ".pid"));
}

std::string FakeCodex::cwd(int n) const { return read_or_empty(state_ / ("instance-" + std::to_string(n) + ".cwd")); }

// The file is empty, so its name is all it conveys. An existing state file of that name, such as
// script.json, would be overwritten.
void FakeCodex::release(const std::string& name) const { write_file(state_ / name, ""); }

std::optional<pid_t> FakeCodex::grandchild_pid(int n) const {
  return pid_in(state_ / ("instance-" + std::to_string(n) + ".grandchild.pid"));
}

bool process_alive(pid_t pid) {
  // Signal 0 sends nothing and only tests whether the process exists. A zombie still passes, hence
  // the look at its state below.
  if (::kill(pid, 0) != 0) return false;
  std::string stat = read_or_empty("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself contain ")", so the last one is sought.
  // In "42 (a) b) Z 1" the state letter is two characters after it. If the state cannot be read,
  // the process counts as alive.
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Json reply(const Json& result) { return Json{{"reply", result}}; }
Json notify(const std::string& method, const Json& params) { return Json{{"notify", method}, {"params", params}}; }
