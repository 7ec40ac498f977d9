#include "workbench/runtime/codex_login.h"

#include "codex/protocol.h"
#include "workbench/runtime/codex_account.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/runtime/step_blocks.h"

namespace {

CodexAccountStatus without_sign_in(CodexAccountStatus status) {
  status.login_in_progress = false;
  status.login_id.reset();
  status.last_error.reset();
  status.auth_url.reset();
  return status;
}

// An account request on a fresh server that is stopped whatever the answer.
Result<SortedJson> one_account_request(WorkbenchApp& app, std::string_view method, const SortedJson& params) {
  auto server = TRY(spawn_account_app_server(app, false));
  auto timeout = app.settings.timings.request_timeout;
  auto result = [&]() -> Result<SortedJson> {
    TRY(workbench_initialize(server->rpc, timeout));
    return workbench_rpc_request(server->rpc, method, params, timeout);
  }();
  stop_account_server(app, *server);
  return result;
}

}  // namespace

Result<CodexAccountStatus> start_codex_login(WorkbenchApp& app, const SignInOpener& open) {
  if (TRY(app.codex_login.lock())->get()) return cached_codex_account(app);
  CodexAccountStatus read = TRY(read_codex_account(app));
  if (read.signed_in) return read;

  auto server = TRY(spawn_account_app_server(app, true));
  auto timeout = app.settings.timings.request_timeout;
  auto started = [&]() -> Result<std::pair<std::string, std::optional<std::string>>> {
    TRY(workbench_initialize(server->rpc, timeout));
    SortedJson reply = TRY(workbench_rpc_request(server->rpc, codex::method::account_login_start, {{"type", "chatgpt"}}, timeout));
    auto url = text_member(reply, "authUrl");
    if (!url) return fail(missing_auth_url_text());
    std::string checked = TRY(validate_auth_url(*url, app.settings.trusted_auth_domains));
    return std::pair{checked, text_member(reply, "loginId")};
  }();
  if (!started) {
    stop_account_server(app, *server);
    return fail(started.error());
  }
  auto [url, login_id] = *started;
  if (auto held = server->login_id->lock()) **held = login_id;

  std::shared_ptr<CodexAccountServer> replaced;
  {
    auto held = app.codex_login.lock();
    if (!held) {
      stop_account_server(app, *server);
      return fail(held.error());
    }
    replaced = std::exchange(**held, server);
  }
  if (replaced) stop_account_server(app, *replaced);

  CodexAccountStatus status = read;
  status.signed_in = false;
  status.login_in_progress = true;
  status.login_id = login_id;
  status.last_error.reset();
  status.auth_url.reset();
  TRY(publish_codex_account(app, status, true));

  // Without a browser the sign-in stays open on its address, which the panel shows to be opened by
  // hand; Cancel ends it as any other.
  if (auto opened = open ? open(url) : app.host.open_uri(url); !opened) {
    std::string text = "Failed to open ChatGPT sign-in: " + opened.error();
    CodexAccountStatus waiting = status;
    waiting.last_error = text;
    waiting.auth_url = url;
    (void)publish_codex_account(app, waiting, true);
    return fail(text);
  }
  return status;
}

Result<CodexAccountStatus> cancel_codex_login(WorkbenchApp& app) {
  std::shared_ptr<CodexAccountServer> server = *TRY(app.codex_login.lock());
  if (server) {
    // The sign-in leaves the slot before the request, so that a completion its server reports meanwhile
    // counts as that of a cancelled sign-in and publishes nothing over this cancel. The id is copied out:
    // the server's reader may need its slot while the request is in flight.
    auto taken = take_login_session_if(app, *server);
    std::optional<std::string> login_id;
    if (auto held = server->login_id->lock()) login_id = **held;
    if (taken && *taken && login_id) {
      (void)workbench_rpc_request(server->rpc, codex::method::account_login_cancel, {{"loginId", *login_id}},
                                  app.settings.timings.request_timeout);
    }
    stop_account_server(app, *server);
    if (!taken) return fail(taken.error());
  }
  CodexAccountStatus status = without_sign_in(TRY(read_codex_account(app)));
  TRY(publish_codex_account(app, status, true));
  return status;
}

Result<CodexAccountStatus> logout_codex_account(WorkbenchApp& app) {
  TRY(shutdown_workbench_sessions(app, signed_out_reason));
  std::shared_ptr<CodexAccountServer> sign_in;
  {
    auto held = TRY(app.codex_login.lock());
    sign_in = std::exchange(*held, nullptr);
  }
  if (sign_in) stop_account_server(app, *sign_in);
  TRY(one_account_request(app, codex::method::account_logout, SortedJson::object()));
  CodexAccountStatus status = without_sign_in(TRY(read_codex_account(app)));
  TRY(publish_codex_account(app, status, true));
  return status;
}
