/*
 * Gives locked access to the error, ready flag and details of one recording.
 */
#include "audio/recorder_shared.h"

void set_capture_error(RecorderShared& shared, std::string text) {
  auto held = shared.capture_error.lock();
  if (held) **held = std::move(text);
}

std::optional<std::string> take_capture_error(RecorderShared& shared) {
  auto held = shared.capture_error.lock();
  if (!held) return std::nullopt;
  return std::exchange(**held, std::nullopt);
}

void signal_capture_ready(RecorderShared& shared) {
  // Setting the flag under the mutex keeps the signal from slipping between the waiter's check and
  // its sleep.
  std::lock_guard<std::mutex> held(shared.ready_mutex);
  shared.ready = true;
  shared.ready_changed.notify_one();
}

CaptureInfo read_capture_diagnostics(RecorderShared& shared) {
  auto held = shared.capture_info.lock();
  if (!held) return CaptureInfo{"", "", 0, 0};
  return **held;
}
