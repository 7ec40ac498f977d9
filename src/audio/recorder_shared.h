#pragma once
// The state of one recording, shared by the recorder commands and the recording's capture thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/guarded.h"

struct CaptureInfo {
  std::string device_name;
  std::string sample_format;
  uint32_t sample_rate = 44100;
  uint16_t channels = 1;
};

struct RecorderShared {
  Guarded<CaptureInfo> capture_info;
  Guarded<std::vector<int16_t>> samples;
  Guarded<std::optional<std::string>> capture_error;
  std::mutex ready_mutex;
  std::condition_variable ready_changed;
  bool ready = false;
  std::atomic<bool> stop_requested{false};
};

// Replaces the stored error; an unusable lock drops the text.
void set_capture_error(RecorderShared& shared, std::string text);
// Moves the stored error out; an unusable lock reads as none.
[[nodiscard]] std::optional<std::string> take_capture_error(RecorderShared& shared);
void signal_capture_ready(RecorderShared& shared);
// A copy of the capture info; an unusable lock gives empty names, rate 0 and 0 channels.
[[nodiscard]] CaptureInfo read_capture_diagnostics(RecorderShared& shared);
