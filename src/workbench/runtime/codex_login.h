#pragma once
// The account operations behind the Workbench's account commands: starting a ChatGPT sign-in in the
// browser, cancelling it and signing out. Each blocks its caller while account servers answer (run them
// as tasks) and stops every account server it starts.
#include "core/result.h"
#include "workbench/runtime/codex_account_status.h"
#include "workbench/runtime/workbench_app.h"

[[nodiscard]] Result<CodexAccountStatus> start_codex_login(WorkbenchApp& app);
[[nodiscard]] Result<CodexAccountStatus> cancel_codex_login(WorkbenchApp& app);
// Stops every Workbench session first ("Run interrupted because ChatGPT was signed out.").
[[nodiscard]] Result<CodexAccountStatus> logout_codex_account(WorkbenchApp& app);
