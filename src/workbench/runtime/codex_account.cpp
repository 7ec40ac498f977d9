/*
 * Reads the Codex account and follows a ChatGPT sign-in by talking to Codex App Server processes.
 * spawn_account_app_server starts one with a reader thread for each output pipe: replies go to the
 * waiting requests, and for a sign-in server the notifications also drive the status. Results go
 * through publish_codex_account into the app.codex_account cache and, if asked, out as an event.
 * app.codex_login holds the current sign-in, and readers compare their server with it so that a
 * replaced one cannot report its errors or outcome.
 */
#include "workbench/runtime/codex_account.h"

#include <curl/curl.h>

#include <filesystem>

#include "core/text.h"
#include "core/unicode_text.h"
#include "codex/line_reader.h"
#include "codex/protocol.h"
#include "codex/server_process.h"
#include "workbench/runtime/step_blocks.h"

namespace {


// Owns the libcurl URL handle. `url` is null when curl_url could not allocate, which users must
// check; curl_url_cleanup accepts null.
struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
  // libcurl allocates the text, so it is copied and released with curl_free. A part the URL does
  // not have gives nullopt.
  std::optional<std::string> get(CURLUPart part) const {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  }
};

// Expects `host` in lower case already; only the trusted names are lowered here.
bool host_is_trusted(const std::string& host, const std::vector<std::string>& trusted) {
  for (const std::string& domain : trusted) {
    std::string d = ascii_lower(domain);
    if (host == d) return true;
    // Accepts subdomains at a dot boundary only: with "host.test" trusted, "auth.host.test" passes
    // but "myhost.test" does not. The size check also keeps the index in range and refuses a bare
    // leading dot, ".host.test".
    if (host.size() > d.size() + 1 && host.ends_with(d) && host[host.size() - d.size() - 1] == '.') return true;
  }
  return false;
}

// A status with every flag false and every text absent, for a cache that cannot be read.
CodexAccountStatus cached_or_empty(WorkbenchApp& app) { return cached_codex_account(app).value_or(CodexAccountStatus{}); }

// Each of the two reader threads works on its own copy. It keeps the child and the pending replies
// reachable even after the server object itself is gone.
struct AccountReader {
  WorkbenchApp& app;
  std::weak_ptr<CodexAccountServer> server;  // weak: the reader must not keep a finished sign-in alive
  SharedChild child;
  RpcPipe rpc;
  std::shared_ptr<Guarded<std::optional<std::string>>> login_id;
  bool for_sign_in;
};

// True while the sign-in recorded in `codex_login` is this reader's server.
bool is_current_sign_in(AccountReader& reader) {
  auto server = reader.server.lock();
  auto held = reader.app.codex_login.lock();
  // `server` is tested for null because an expired reader and an empty codex_login would otherwise
  // compare as equal.
  return server && held && (*held)->get() == server.get();
}

void end_sign_in(AccountReader& reader, const SortedJson& params) {
  bool success = params.is_object() && params.value("success", false) == true;
  std::optional<std::string> error = text_member(params, "error");
  std::optional<std::string> login_id = text_member(params, "loginId");
  // The id in the notification wins; the one recorded on the server object fills in when it is
  // missing.
  if (!login_id) {
    if (auto held = reader.login_id->lock()) login_id = **held;
  }
  bool current = false;
  // Clears the sign-in before the process is stopped, so whatever the dying server still prints
  // fails is_current_sign_in and cannot overwrite the outcome published below.
  if (auto server = reader.server.lock()) current = take_login_session_if(reader.app, *server).value_or(false);
  (void)stop_runner_process_tree(*reader.child, reader.app.settings.timings);
  // A sign-in that was cancelled or replaced meanwhile has had its last word already.
  if (!current) return;
  if (success) {
    // Runs on its own thread because the refresh starts another server and waits for its replies,
    // which would hold up this reader.
    reader.app.threads->spawn("codex account refresh", [&app = reader.app] { account_refresh_thread(app, true); });
    return;
  }
  CodexAccountStatus status;
  status.requires_openai_auth = true;
  status.login_id = login_id;
  status.last_error = error.value_or("ChatGPT sign-in did not complete.");
  (void)publish_codex_account(reader.app, status, true);
}

void account_stdout_reader(AccountReader reader, OwnedFd pipe) {
  codex::read_lines(std::move(pipe), codex::BadUtf8::replace, [&](const codex::Line& line) {
    if (is_unicode_whitespace_only(line.text)) return;
    SortedJson message = line.valid_utf8 ? SortedJson::parse(line.text, nullptr, false) : SortedJson();
    // A line that is not valid JSON is wrapped as {"text": ...}. It has no "method", so it is
    // dropped further down instead of ending the reader.
    if (!line.valid_utf8 || message.is_discarded()) message = {{"text", std::string(line.text)}};
    // Replies are matched first and for both kinds of server; a server started just to read the
    // account needs nothing beyond them.
    if (resolve_rpc_reply(*reader.rpc.pending_replies, message)) return;
    if (!reader.for_sign_in) return;
    auto method = text_member(message, "method");
    if (!method) return;
    SortedJson params = message.contains("params") ? message.at("params") : SortedJson(nullptr);
    if (*method == codex::method::error) {
      if (!is_current_sign_in(reader)) return;
      CodexAccountStatus status = cached_or_empty(reader.app);
      const std::string* message = codex::error_message_at(params);
      // An error notification without a message clears the last error; the other fields keep their
      // cached values.
      status.last_error = message ? std::optional<std::string>(*message) : std::nullopt;
      (void)publish_codex_account(reader.app, status, true);
    } else if (*method == codex::method::account_updated) {
      reader.app.threads->spawn("codex account refresh", [&app = reader.app] { account_refresh_thread(app, false); });
    } else if (*method == codex::method::account_login_completed) {
      end_sign_in(reader, params);
    }
  });
  // Reached when the pipe has ended, after which no reply can arrive for requests still waiting.
  close_pending_replies(*reader.rpc.pending_replies);
}

// Reads the pipe to its end even when the lines are not wanted, since a child blocks once its
// stderr pipe is full. During a sign-in each non-blank line replaces the last error, so the latest
// one stands.
void account_stderr_reader(AccountReader reader, OwnedFd pipe) {
  codex::read_lines(std::move(pipe), codex::BadUtf8::replace, [&](const codex::Line& read) {
    std::string line(read.text);
    if (!reader.for_sign_in || is_unicode_whitespace_only(line) || !is_current_sign_in(reader)) return;
    CodexAccountStatus status = cached_or_empty(reader.app);
    status.last_error = line;
    (void)publish_codex_account(reader.app, status, true);
  });
}

std::filesystem::path program_working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // The error_code form does not throw; a working folder that cannot be read becomes ".".
  return ec ? std::filesystem::path(".") : cwd;
}

}  // namespace

Json to_json(const CodexAccountStatus& status) {
  Json json{{"signedIn", status.signed_in},
              {"email", or_null(status.email)},
              {"planType", or_null(status.plan_type)},
              {"requiresOpenaiAuth", status.requires_openai_auth},
              {"loginInProgress", status.login_in_progress},
              {"loginId", or_null(status.login_id)},
              {"lastError", or_null(status.last_error)}};
  // Left out altogether when absent, unlike the other optional members, which are written as null.
  if (status.auth_url) json["authUrl"] = *status.auth_url;
  return json;
}

Status publish_codex_account(WorkbenchApp& app, CodexAccountStatus status, bool emit) {
  // Built before `status` is moved into the cache. The lock is released before the emit, so a
  // listener may read the cache without blocking on it. If the lock fails, the error returns and
  // no event is sent.
  Json payload = to_json(status);
  {
    auto held = TRY(app.codex_account.lock());
    *held = std::move(status);
  }
  if (emit) app.host.emit(account_updated_event, payload);
  return {};
}

Result<CodexAccountStatus> cached_codex_account(WorkbenchApp& app) {
  auto held = TRY(app.codex_account.lock());
  return *held;
}

Result<std::string> validate_auth_url(std::string_view text, const std::vector<std::string>& trusted) {
  UrlHandle url;
  // libcurl needs a null-terminated string, which a string_view does not promise. With flags 0 no
  // default scheme is assumed, so a text without one is refused here.
  std::string given(text);
  if (!url.url || curl_url_set(url.url, CURLUPART_URL, given.c_str(), 0) != CURLUE_OK)
    return fail("Codex returned an invalid auth URL.");
  if (ascii_lower(url.get(CURLUPART_SCHEME).value_or("")) != "https") return fail("Codex auth URL must use HTTPS.");
  auto host = url.get(CURLUPART_HOST);
  if (!host || host->empty()) return fail("Codex auth URL is missing a host.");
  std::string lowered = ascii_lower(*host);
  if (!host_is_trusted(lowered, trusted)) return fail("Codex auth URL host is not trusted.");
  curl_url_set(url.url, CURLUPART_HOST, lowered.c_str(), 0);
  curl_url_set(url.url, CURLUPART_SCHEME, "https", 0);
  auto normalised = url.get(CURLUPART_URL);
  if (!normalised) return fail("Codex returned an invalid auth URL.");
  return *normalised;
}

std::string missing_auth_url_text() { return "Codex App Server did not return an auth URL."; }

Result<std::shared_ptr<CodexAccountServer>> spawn_account_app_server(WorkbenchApp& app, bool for_sign_in) {
  StartedCodexServer started =
      TRY(start_codex_server(TRY(codex_app_server_command(app.settings.codex, program_working_folder()))));
  auto server = std::make_shared<CodexAccountServer>();
  **server->child->lock() = std::move(started.child);
  **server->rpc.stdin_writer->lock() = std::move(started.stdin_fd);
  // Made only after the child and its stdin are in place, so a reader that handles output at once
  // finds both set.
  AccountReader reader{app, server, server->child, server->rpc, server->login_id, for_sign_in};
  // The shared_ptr keeps the lambda copyable although the descriptor has a single owner; the
  // thread moves it out when it starts.
  app.threads->spawn("codex account stdout", [reader, pipe = std::make_shared<OwnedFd>(std::move(started.stdout_fd))] {
    account_stdout_reader(reader, std::move(*pipe));
  });
  app.threads->spawn("codex account stderr", [reader, pipe = std::make_shared<OwnedFd>(std::move(started.stderr_fd))] {
    account_stderr_reader(reader, std::move(*pipe));
  });
  return server;
}

void stop_account_server(WorkbenchApp& app, CodexAccountServer& server) {
  (void)stop_runner_process_tree(*server.child, app.settings.timings);
}

CodexAccountStatus account_status_from_read(const SortedJson& result) {
  CodexAccountStatus status;
  // Stays true when the answer does not say otherwise, so an unreadable result means signed out
  // and sign-in required.
  status.requires_openai_auth = true;
  if (!result.is_object()) return status;
  if (auto required = result.find("requiresOpenaiAuth"); required != result.end() && required->is_boolean())
    status.requires_openai_auth = required->get<bool>();
  if (auto account = result.find("account"); account != result.end() && account->is_object()) {
    // Only the account type "chatgpt" counts as signed in. For another type the email and plan are
    // still copied.
    status.signed_in = text_member(*account, "type") == "chatgpt";
    status.email = text_member(*account, "email");
    status.plan_type = text_member(*account, "planType");
  }
  return status;
}

Result<CodexAccountStatus> read_codex_account(WorkbenchApp& app) {
  auto server = TRY(spawn_account_app_server(app, false));
  auto timeout = app.settings.timings.request_timeout;
  // The lambda collects a failure of either request in `result`, so TRY leaves only the lambda and
  // the server is still stopped below. The initialize call has to come before account_read.
  auto result = [&]() -> Result<SortedJson> {
    TRY(workbench_initialize(server->rpc, timeout));
    return workbench_rpc_request(server->rpc, codex::method::account_read, {{"refreshToken", false}}, timeout);
  }();
  // Stopped on every path: a server that failed to answer would otherwise live on.
  stop_account_server(app, *server);
  if (!result) return fail(result.error());
  CodexAccountStatus status = account_status_from_read(*result);
  {
    // The server's answer knows nothing of a sign-in under way, so those fields come from the
    // cache. The block ends the hold before publish_codex_account takes the same lock.
    auto held = TRY(app.codex_account.lock());
    status.login_in_progress = held->login_in_progress;
    status.login_id = held->login_id;
    status.last_error = held->last_error;
    if (status.login_in_progress) status.auth_url = held->auth_url;
  }
  // Updates the cache silently; account_refresh_thread decides whether an event follows.
  TRY(publish_codex_account(app, status, false));
  return status;
}

Result<bool> take_login_session_if(WorkbenchApp& app, const CodexAccountServer& server) {
  auto held = TRY(app.codex_login.lock());
  // Compare and clear happen under one lock, so for a given server a single caller gets true and
  // has the right to report how the sign-in ended. An empty slot or another server gives false and
  // changes nothing.
  if (held->get() != &server) return false;
  held->reset();
  return true;
}

void account_refresh_thread(WorkbenchApp& app, bool after_sign_in) {
  auto read = read_codex_account(app);
  if (!after_sign_in) {
    // A failed plain refresh leaves the cache as it was and sends nothing.
    if (read) (void)publish_codex_account(app, *read, true);
    return;
  }
  // After a sign-in only the account fields are taken over, so the progress flag, login id, auth
  // URL and last error are cleared. This is published even if the read failed, then as signed out,
  // so that the sign-in does not stay shown as in progress.
  CodexAccountStatus status;
  if (read) {
    status.signed_in = read->signed_in;
    status.email = read->email;
    status.plan_type = read->plan_type;
    status.requires_openai_auth = read->requires_openai_auth;
  } else {
    status.requires_openai_auth = true;
  }
  (void)publish_codex_account(app, status, true);
}
