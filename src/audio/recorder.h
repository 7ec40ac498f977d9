#pragma once
// The native recorder: start, stop (checked, normalised, WAV in base64) and cancel of one recording.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio_input.h"
#include "audio/recorder_shared.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"

// The recorder's parts of the application state.
struct RecorderParts {
  Guarded<std::shared_ptr<RecorderShared>>& active_recording;
  Guarded<std::optional<std::thread>>& recording_thread;
  Guarded<std::optional<std::chrono::steady_clock::time_point>>& recording_started_at;
};

struct RecorderTimeouts {
  std::chrono::milliseconds start{5000};
};

struct RecordingDiagnostics {
  std::string device_name;
  std::string sample_format;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint64_t sample_count = 0;
  float peak_amplitude = 0.0f;
  float rms_amplitude = 0.0f;
  bool normalized = false;
  float normalization_scale = 1.0f;
};

struct RecordingResult {
  std::string data;  // the WAV file in base64
  uint32_t duration = 0;
  RecordingDiagnostics diagnostics;
};

[[nodiscard]] Json to_json(const RecordingResult& result);

// `input` must outlive the capture thread, which may run on after a start that timed out.
[[nodiscard]] Status start_recording(RecorderParts parts, AudioInput& input, RecorderTimeouts timeouts = {});
[[nodiscard]] Result<RecordingResult> stop_recording(RecorderParts parts);
[[nodiscard]] Status cancel_recording(RecorderParts parts);
