#pragma once
#include <optional>
#include <string>

#include "core/json.h"

// The Codex sign-in state shown in the Workbench and Workmate.
struct CodexAccountStatus {
  bool signed_in = false;
  std::optional<std::string> email;
  std::optional<std::string> plan_type;
  bool requires_openai_auth = false;
  bool login_in_progress = false;
  std::optional<std::string> login_id;
  std::optional<std::string> last_error;
  // The sign-in address while a sign-in waits on it and the browser could not be opened for it.
  std::optional<std::string> auth_url;
};

// {"signedIn", "email", "planType", "requiresOpenaiAuth", "loginInProgress", "loginId", "lastError"} in
// that order, an absent text as null; then "authUrl" only while `auth_url` is set.
[[nodiscard]] Json to_json(const CodexAccountStatus& status);
