#pragma once
#include <string>

#include "core/json.h"

// The Codex sign-in state shown in the Workbench and Workmate.
struct CodexAccountStatus {
  bool signed_in = false;
  std::string email;
  std::string plan_type;
  bool requires_openai_auth = false;
  bool login_in_progress = false;
  std::string login_id;
  std::string last_error;
};
