/*
 * Drives the capture window through the host by its label and keeps the group chosen for the next
 * capture in a guarded value. Nothing happens to the window when it does not exist, as it is not
 * created here.
 */
#include "capture/capture_window.h"

#include "core/json.h"
#include "platform/window_raise.h"

namespace {

constexpr const char* capture_label = "capture";

}  // namespace

void raise_capture_window(Host& host) {
  if (!host.window_exists(capture_label)) return;
  (void)host.window_unminimize(capture_label);
  (void)host.window_show(capture_label);
  (void)host.window_center(capture_label);
  (void)host.window_set_focus(capture_label);
  force_window_to_foreground(host, capture_label);
}

void toggle_capture_window(Host& host) {
  if (!host.window_exists(capture_label)) return;
  // A state that can't be read counts as not in front, so the window is raised rather than asked
  // to close.
  bool visible = host.window_is_visible(capture_label).value_or(false);
  bool minimized = host.window_is_minimized(capture_label).value_or(false);
  auto focused = host.window_is_focused(capture_label);
  if (focused && visible && !minimized && *focused) {
    host.emit(capture_close_requested_event, Json(nullptr));
    return;
  }
  raise_capture_window(host);
}

void show_capture_window(Host& host, CaptureGroupContext& context, std::optional<std::string> group_id) {
  // Stored before the toggle, so the group is in place when the window comes up. If the lock
  // fails, the earlier group stays and the window is toggled anyway.
  if (auto held = context.lock()) **held = std::move(group_id);
  toggle_capture_window(host);
}

Status set_capture_group_context(CaptureGroupContext& context, std::optional<std::string> group_id) {
  auto held = TRY(context.lock());
  *held = std::move(group_id);
  return {};
}

Result<std::optional<std::string>> get_capture_group_context(CaptureGroupContext& context) {
  auto held = TRY(context.lock());
  // Returns a copy; reading does not clear the group.
  return *held;
}
