#pragma once
// The per-window allowlist in front of the dispatcher, decided by the calling web view's own label.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/command.h"

inline constexpr const char* capture_cdp_target_text = "Capture window may only use its own focus-helper CDP target.";
inline constexpr const char* cdp_missing_target_text = "Browser CDP call is missing target label.";
inline constexpr const char* browser_target_text = "Browser command target is not an Elvora browser webview.";

// The labels that may call a command, in the order the refusal text shows them.
[[nodiscard]] std::span<const std::string_view> allowed_callers(std::string_view command);

// Nothing when `caller` is one of `allowed`, else "Command '{}' is not allowed from '{}' (allowed: {}).".
[[nodiscard]] std::optional<std::string> check_command_window(std::string_view caller, std::string_view command,
                                                              std::span<const std::string_view> allowed);

// Nothing for a browser-tile label: "bw-", 8 of 0-9a-f, "-", 8 more.
[[nodiscard]] std::optional<std::string> check_browser_target(std::string_view label);

// The refusal text for a call, or nothing when it may pass to the dispatcher.
[[nodiscard]] std::optional<std::string> invoke_guard(std::string_view caller, std::string_view command,
                                                      const CommandArgs& args);
