#pragma once
// The per-window allowlist in front of the dispatcher, decided by the calling web view's own label.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "browser/tile_label.h"
#include "main/command.h"

inline constexpr const char* capture_cdp_target_text = "Capture window may only use its own focus-helper CDP target.";
inline constexpr const char* cdp_missing_target_text = "Browser CDP call is missing target label.";
inline constexpr const char* browser_target_text = tile_target_text;

// The refusal text for a call, or nothing when it may pass to the dispatcher.
[[nodiscard]] std::optional<std::string> invoke_guard(std::string_view caller, std::string_view command,
                                                      const CommandArgs& args);
