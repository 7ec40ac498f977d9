/*
 * Runs a table of calls through invoke_guard and compares each answer with the expected refusal
 * text, or with nullopt where the call may pass. A row gives the caller's window label, the
 * command and its arguments. Most rows turn on caller and command alone, while browser_cdp_call is
 * also judged by the label inside its arguments, so its rows vary that value. Labels are matched
 * exactly: 'Main' and 'capture ' are refused.
 */
#include "main/invoke_guard.h"

#include <gtest/gtest.h>

namespace {

// Takes Json rather than a string so that a row can pass a label of the wrong type: with_label(7)
// from capture is refused with the same text as no label. The method stays the same, so only the
// label can change the outcome.
CommandArgs with_label(const Json& label) { return {Json{{"label", label}, {"method", "Runtime.evaluate"}}}; }

struct GuardCase {
  const char* caller;
  const char* command;
  CommandArgs args;
  // nullopt means the guard lets the call through. Otherwise the whole text has to match,
  // including the order of the allowed labels.
  std::optional<std::string> refusal;
};

}  // namespace

TEST(InvokeGuard, DecidesByCallerLabelAndCommand) {
  // Has to outlive the table, since the tile rows keep only the pointer from c_str().
  const std::string tile = "bw-0a1b2c3d-4e5f6a7b";
  std::vector<GuardCase> cases = {
      {"main", "get_all_ideas", {}, std::nullopt},
      {"capture", "create_idea", {}, std::nullopt},
      {"capture", "update_idea", {}, "Command 'update_idea' is not allowed from 'capture' (allowed: main)."},
      {"main", "get_capture_group_context", {},
       "Command 'get_capture_group_context' is not allowed from 'main' (allowed: capture)."},
      {"print-preview", "save_base64_to_path", {}, std::nullopt},
      {"print-preview", "read_text_file", {}, "Command 'read_text_file' is not allowed from 'print-preview' (allowed: main)."},
      {tile.c_str(), "get_all_groups", {},
       "Command 'get_all_groups' is not allowed from 'bw-0a1b2c3d-4e5f6a7b' (allowed: main, capture, print-preview)."},
      {tile.c_str(), "ping", {}, "Command 'ping' is not allowed from 'bw-0a1b2c3d-4e5f6a7b' (allowed: main)."},
      {"Main", "ping", {}, "Command 'ping' is not allowed from 'Main' (allowed: main)."},
      {"capture ", "create_idea", {}, "Command 'create_idea' is not allowed from 'capture ' (allowed: main, capture)."},
      {"main", "no_such_command_here", {}, std::nullopt},
      {"capture", "no_such_command_here", {},
       "Command 'no_such_command_here' is not allowed from 'capture' (allowed: main)."},
      {"main", "window_ready", with_label("capture"), std::nullopt},
      {"capture", "window_ready", {}, "Command 'window_ready' is not allowed from 'capture' (allowed: main)."},
      // browser_cdp_call goes by its target.
      {"capture", "browser_cdp_call", with_label("capture"), std::nullopt},
      {"capture", "browser_cdp_call", with_label("main"), capture_cdp_target_text},
      {"capture", "browser_cdp_call", {}, capture_cdp_target_text},
      {"capture", "browser_cdp_call", with_label(7), capture_cdp_target_text},
      {"main", "browser_cdp_call", with_label(tile), std::nullopt},
      {"main", "browser_cdp_call", with_label("BW-0A1B2C3D-4E5F6A7B"), browser_target_text},
      {"main", "browser_cdp_call", with_label("bw-0a1b2c3d4e5f6a7b"), browser_target_text},
      {"main", "browser_cdp_call", with_label("bw-0a1b2c3d-4e5f6a7b0"), browser_target_text},
      {"main", "browser_cdp_call", with_label("main"), browser_target_text},
      {"main", "browser_cdp_call", {}, cdp_missing_target_text},
      {"main", "browser_cdp_call", {Json::array({"label"}), false}, cdp_missing_target_text},
      {"main", "browser_cdp_call", {Json::object(), true}, cdp_missing_target_text},
      {"print-preview", "browser_cdp_call", with_label(tile),
       "Command 'browser_cdp_call' is not allowed from 'print-preview' (allowed: main, capture)."},
  };
  for (const GuardCase& c : cases) {
    // Rows of browser_cdp_call that differ only in their label share this trace; the refusal text
    // tells them apart.
    SCOPED_TRACE(std::string(c.caller) + " " + c.command);
    EXPECT_EQ(invoke_guard(c.caller, c.command, c.args), c.refusal);
  }
}
