/*
 * Runs a Node child process that plays the model and ChatGPT backend on loopback, and writes the
 * home folder that points a Codex CLI at it. The constructor's order matters: the home comes
 * first, then the peer, whose first output line is its port, then config.toml, which needs that
 * port. The peer is handed a log path inside the home, and model_requests() reads that log back.
 * The destructor therefore ends the peer before it deletes the home.
 */
#include "workbench/runtime/real_codex.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/base64.h"
#include "core/time.h"
#include "support/temp_dir.h"
#include "workbench/workspace/workspace_paths.h"

namespace {

// Standard base64 becomes the URL form that JWT parts use. The single byte 0xFF encodes as "/w=="
// and comes out as "_w".
std::string base64url(const std::string& bytes) {
  std::string out = base64_encode(bytes);
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// An unsigned token with the claims the CLI reads from a ChatGPT sign-in.
std::string local_token() {
  // JWT times are whole seconds since the epoch. With exp 30 * 86400 = 2592000 seconds ahead, a
  // token made for each object cannot run out during a test.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  Json claims = {{"email", "ada@example.com"},
                 {"exp", now + 30 * 86400},
                 {"iat", now},
                 {"https://api.openai.com/auth",
                  {{"chatgpt_plan_type", "plus"}, {"chatgpt_account_id", "acct-local"}, {"chatgpt_user_id", "user-local"}}}};
  return base64url(R"({"alg":"none","typ":"JWT"})") + "." + base64url(claims.dump()) + ".local";
}

}  // namespace

namespace {

// The CLI refuses its helpers below the system's temporary folder, so the home lives below the test's
// working folder, or below the user's cache folder when the working folder is itself temporary (a clean
// clone in /tmp).
std::filesystem::path home_base() {
  std::error_code error;
  // Both paths are resolved before they are compared, so a symlinked temporary folder is still
  // recognised. On error temp_directory_path gives an empty path, and the working folder is then
  // used.
  auto temp = std::filesystem::weakly_canonical(std::filesystem::temp_directory_path(error), error);
  auto here = std::filesystem::weakly_canonical(std::filesystem::current_path());
  if (temp.empty() || !path_is_inside(temp, here)) return here;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // An empty variable counts as unset. HOME=/home/ada without XDG_CACHE_HOME gives
  // /home/ada/.cache/elvora-tests.
  std::filesystem::path base = cache && *cache ? std::filesystem::path(cache)
                               : std::filesystem::path(home && *home ? home : "/var/tmp") / ".cache";
  base /= "elvora-tests";
  std::filesystem::create_directories(base, error);
  return base;
}

std::filesystem::path make_home() {
  std::string pattern = (home_base() / "codex-home-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

}  // namespace

RealCodex::RealCodex() : home_(make_home()), log_(home_ / "model-requests.log") {
  env_.emplace("CODEX_HOME", home_.string());
  ChildSpec spec;
  spec.program = "node";
  spec.args = {ELVORA_TEST_PEERS_DIR "/codex_model_peer.mjs", log_.string()};
  spec.pipe_stdin = true;
  auto peer = ChildProcess::spawn(spec);
  EXPECT_TRUE(peer) << peer.error();
  // Without a peer the port stays 0 and the descriptor -1, which the destructor accepts.
  if (!peer) return;
  peer_ = std::move(*peer);
  peer_stdin_ = peer_->take_stdin();
  int out = peer_->take_stdout();
  std::string line;
  char c;
  while (::read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out);
  // The read above blocks until the peer prints its line or closes its output. An empty line must
  // not reach std::stoi, which would throw; port 0 fails the next check instead.
  port_ = line.empty() ? 0 : std::stoi(line);
  EXPECT_GT(port_, 0);

  std::string base = "http://127.0.0.1:" + std::to_string(port_);
  write_file(home_ / "config.toml", "model = \"gpt-5.5\"\n"
                                     "model_provider = \"loopback\"\n"
                                     "chatgpt_base_url = \"" + base + "/backend-api/\"\n"
                                     "check_for_update_on_startup = false\n\n"
                                     "[model_providers.loopback]\n"
                                     "name = \"Loopback\"\n"
                                     "base_url = \"" + base + "/v1\"\n"
                                     "wire_api = \"responses\"\n"
                                     "requires_openai_auth = false\n\n"
                                     "[analytics]\nenabled = false\n");
  std::string token = local_token();
  Json auth = {{"OPENAI_API_KEY", nullptr},
               {"auth_mode", "chatgpt"},
               {"tokens", {{"id_token", token}, {"access_token", token}, {"refresh_token", "local"}, {"account_id", "acct-local"}}},
               {"last_refresh", now_rfc3339()}};
  write_file(home_ / "auth.json", auth.dump());
}

RealCodex::~RealCodex() {
  if (peer_stdin_ >= 0) ::close(peer_stdin_);
  if (peer_) {
    peer_->kill_tree();
    (void)peer_->wait();
  }
  // The error_code overload keeps a failed delete from throwing out of a destructor, which would
  // end the process.
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

CodexInstall RealCodex::install() const { return {std::nullopt, program_codex_install().development_dir}; }

std::vector<Json> RealCodex::model_requests() const {
  std::vector<Json> out;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions turns a broken or half-written line into a discarded value, which
    // is no object and is skipped. The body is itself JSON text inside the entry, hence the second
    // parse.
    Json entry = Json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("method", "") == "POST")
      out.push_back(Json::parse(entry.value("body", ""), nullptr, false));
  }
  return out;
}
