#pragma once
// The Codex account: the cached status and its publication, the short-lived account servers with their
// two readers, the reading of the account and the end of a browser sign-in reported by its server.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "workbench/runtime/codex_account_status.h"
#include "workbench/runtime/rpc_pipe.h"
#include "workbench/runtime/runner_process.h"
#include "workbench/runtime/workbench_app.h"

// A Codex App Server started for one account operation (or for a sign-in, then kept as the
// WorkbenchLoginSession in `codex_login`).
struct CodexAccountServer {
  SharedChild child = std::make_shared<Guarded<std::optional<ChildProcess>>>();
  RpcPipe rpc;
  std::shared_ptr<Guarded<std::optional<std::string>>> login_id =
      std::make_shared<Guarded<std::optional<std::string>>>();
};

inline constexpr const char* account_updated_event = "workbench-codex-account-updated";

// Stores the status as the cached one and, with `emit`, sends "workbench-codex-account-updated".
[[nodiscard]] Status publish_codex_account(WorkbenchApp& app, CodexAccountStatus status, bool emit);
[[nodiscard]] Result<CodexAccountStatus> cached_codex_account(WorkbenchApp& app);

// The sign-in address in its normalised form, or "Codex returned an invalid auth URL.", "Codex auth URL
// must use HTTPS.", "Codex auth URL is missing a host.", "Codex auth URL host is not trusted.".
[[nodiscard]] Result<std::string> validate_auth_url(std::string_view url, const std::vector<std::string>& trusted);
[[nodiscard]] std::string missing_auth_url_text();

// Starts an account server in the program's working folder with its two reader threads; with
// `for_sign_in` its readers also end the sign-in and report its errors.
[[nodiscard]] Result<std::shared_ptr<CodexAccountServer>> spawn_account_app_server(WorkbenchApp& app, bool for_sign_in);
// Ends the server's process tree; its failure is dropped.
void stop_account_server(WorkbenchApp& app, CodexAccountServer& server);

// Reads the account through a short-lived server (stopped on every path) and stores it without the
// event; the sign-in fields are kept from the cached status.
[[nodiscard]] Result<CodexAccountStatus> read_codex_account(WorkbenchApp& app);
// The account fields of an "account/read" result.
[[nodiscard]] CodexAccountStatus account_status_from_read(const SortedJson& result);

// Empties `codex_login` only while it holds `server`; true when it did.
[[nodiscard]] Result<bool> take_login_session_if(WorkbenchApp& app, const CodexAccountServer& server);

// Re-reads the account and publishes it (after a completed sign-in with the sign-in fields cleared).
void account_refresh_thread(WorkbenchApp& app, bool after_sign_in);
