#pragma once
// The Codex account commands: the status read afresh, a ChatGPT sign-in in the desktop's browser, its
// cancel and the sign-out. Each waits for short-lived account servers, so they run as tasks; the browser
// is opened on the main thread.
#include <chrono>
#include <string>

#include "core/result.h"
#include "platform/host.h"
#include "workbench/runtime/codex_account_status.h"
#include "workbench/runtime/workbench_app.h"

[[nodiscard]] Result<CodexAccountStatus> get_workbench_codex_account_status(WorkbenchApp& app);
[[nodiscard]] Result<CodexAccountStatus> start_workbench_codex_login(WorkbenchApp& app);
[[nodiscard]] Result<CodexAccountStatus> cancel_workbench_codex_login(WorkbenchApp& app);
[[nodiscard]] Result<CodexAccountStatus> logout_workbench_codex_account(WorkbenchApp& app);

// For the tests of account_commands.cpp only.
namespace detail {

// Opens the address through the host on the main thread and waits for the outcome at most `limit`.
[[nodiscard]] Status open_uri_on_main_thread(Host& host, const std::string& uri, std::chrono::milliseconds limit);

}  // namespace detail
