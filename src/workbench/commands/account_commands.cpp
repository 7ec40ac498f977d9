/*
 * Forwards the account commands to the runtime and supplies the sign-in with a way to open its
 * address in the desktop. That opening is posted to the main thread while the calling thread waits
 * for the result, up to a limit.
 */
#include "workbench/commands/account_commands.h"

#include "core/oneshot.h"
#include "workbench/runtime/codex_account.h"
#include "workbench/runtime/codex_login.h"

namespace {

constexpr std::chrono::milliseconds open_limit{10000};

}  // namespace

Result<CodexAccountStatus> get_workbench_codex_account_status(WorkbenchApp& app) { return read_codex_account(app); }

Result<CodexAccountStatus> start_workbench_codex_login(WorkbenchApp& app) {
  return start_codex_login(
      app, [&app](const std::string& url) { return detail::open_uri_on_main_thread(app.host, url, open_limit); });
}

Result<CodexAccountStatus> cancel_workbench_codex_login(WorkbenchApp& app) { return cancel_codex_login(app); }

Result<CodexAccountStatus> logout_workbench_codex_account(WorkbenchApp& app) { return logout_codex_account(app); }

// Must be called off the main thread, which would otherwise wait for work it has to run itself.
// The posted call holds its own copy of the address and its own sender, since it may run after the
// limit has passed; `host` is held by reference and must outlive it.
Status detail::open_uri_on_main_thread(Host& host, const std::string& uri, std::chrono::milliseconds limit) {
  OneShot<Status> channel;
  host.post_to_main([&host, uri, sender = channel.sender()] { sender.send(host.open_uri(uri)); });
  auto received = channel.wait_for(limit);
  switch (received.outcome) {
    case OneShotOutcome::value:
      return std::move(*received.value);
    case OneShotOutcome::closed:
      return fail("the desktop did not take the request");
    case OneShotOutcome::timed_out:
      break;
  }
  return fail("the desktop did not answer in time");
}
