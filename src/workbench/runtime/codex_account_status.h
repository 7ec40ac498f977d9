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
};

// {"signedIn", "email", "planType", "requiresOpenaiAuth", "loginInProgress", "loginId", "lastError"} in
// that order, an absent text as null.
[[nodiscard]] Json to_json(const CodexAccountStatus& status);
