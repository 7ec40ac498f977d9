/*
 * Decides from the caller's window label whether a command may go on to the dispatcher. Most
 * commands are checked by label alone, against their allowlist row or the main-only default. For
 * browser_cdp_call the decision also depends on the "label" argument, which names the target. An
 * empty answer means the call may pass; a text is the refusal to send back.
 */
#include "main/invoke_guard.h"

#include <fmt/format.h>

#include <array>

namespace {

using namespace std::string_view_literals;

constexpr std::array main_only{"main"sv};
constexpr std::array main_capture{"main"sv, "capture"sv};
constexpr std::array main_capture_preview{"main"sv, "capture"sv, "print-preview"sv};
constexpr std::array main_preview{"main"sv, "print-preview"sv};
constexpr std::array capture_only{"capture"sv};
constexpr std::array preview_only{"print-preview"sv};

// Holds only a view of the callers, so the arrays behind it must live as long as the table, as the
// constants above do.
struct Row {
  std::string_view command;
  std::span<const std::string_view> callers;
};

constexpr std::array<Row, 10> allowlist{{
    {"create_idea", main_capture},
    {"get_all_ideas", main_capture_preview},
    {"get_all_groups", main_capture_preview},
    {"read_file_as_base64", main_preview},
    {"save_base64_to_path", main_preview},
    {"get_capture_group_context", capture_only},
    {"get_print_preview_pdf", preview_only},
    {"print_preview_pdf", preview_only},
    {"close_print_preview", preview_only},
    {"browser_cdp_call", main_capture},
}};

// The labels that may call a command, in the order the refusal text shows them.
std::span<const std::string_view> allowed_callers(std::string_view command) {
  for (const Row& row : allowlist)
    if (row.command == command) return row.callers;
  // A command without a row is open to the main window only: get_workmate_chats called from
  // "capture" is refused with "(allowed: main)".
  return main_only;
}

// Nothing when `caller` is one of `allowed`, else "Command '{}' is not allowed from '{}' (allowed: {}).".
std::optional<std::string> check_command_window(std::string_view caller, std::string_view command,
                                                std::span<const std::string_view> allowed) {
  for (std::string_view label : allowed)
    if (label == caller) return std::nullopt;
  return fmt::format("Command '{}' is not allowed from '{}' (allowed: {}).", command, caller,
                     fmt::join(allowed, ", "));
}

// Nothing for a browser-tile label.
std::optional<std::string> check_browser_target(std::string_view label) {
  if (is_tile_label(label)) return std::nullopt;
  return std::string(browser_target_text);
}

}  // namespace

std::optional<std::string> invoke_guard(std::string_view caller, std::string_view command, const CommandArgs& args) {
  std::optional<std::string> target;
  // The target stays unset for raw bytes, for a missing label and for one that is not a string.
  if (!args.raw_bytes && args.json.is_object()) {
    auto it = args.json.find("label");
    if (it != args.json.end() && it->is_string()) target = it->get<std::string>();
  }
  if (command != "browser_cdp_call") return check_command_window(caller, command, allowed_callers(command));
  if (caller == "capture") {
    // An unset target does not equal "capture", so it is refused here too.
    if (target == "capture") return std::nullopt;
    return std::string(capture_cdp_target_text);
  }
  if (caller == "main") {
    if (!target) return std::string(cdp_missing_target_text);
    return check_browser_target(*target);
  }
  // Only callers other than main and capture get here, so this call always refuses and serves to
  // build the text.
  return check_command_window(caller, command, main_capture);
}
