#pragma once
// The quick-capture window: brought up and to the front, or asked to close when it is already in front.
#include <optional>
#include <string>

#include "core/guarded.h"
#include "platform/host.h"

using CaptureGroupContext = Guarded<std::optional<std::string>>;

// Sent to the capture page to ask it to close itself.
inline constexpr const char* capture_close_requested_event = "capture-close-requested";

// Shows, centres and focuses the capture window and forces it to the foreground; each failure is dropped.
void raise_capture_window(Host& host);

// Sends "capture-close-requested" when the window is visible, not minimised and focused; raises it otherwise.
void toggle_capture_window(Host& host);

void show_capture_window(Host& host, CaptureGroupContext& context, std::optional<std::string> group_id);
[[nodiscard]] Status set_capture_group_context(CaptureGroupContext& context, std::optional<std::string> group_id);
[[nodiscard]] Result<std::optional<std::string>> get_capture_group_context(CaptureGroupContext& context);
