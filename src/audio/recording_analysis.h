#pragma once
// Level analysis of a finished capture, the near-silent decision, the gain and the mono 16-bit WAV file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/recorder_shared.h"
#include "core/result.h"

struct CaptureAnalysis {
  float peak = 0.0f;
  float rms = 0.0f;
  uint64_t active_frames = 0;
  std::optional<uint64_t> first_active_frame;
  uint64_t frame_count = 1;
  bool near_silent = false;
  float normalization_scale = 1.0f;
};

[[nodiscard]] CaptureAnalysis analyze_capture(std::span<const int16_t> samples, uint32_t sample_rate);
// The "Capture diagnostics" console text, without the prefix.
[[nodiscard]] std::string capture_diagnostics_line(const CaptureInfo& info, size_t sample_count,
                                                   const CaptureAnalysis& analysis);
[[nodiscard]] std::string near_silent_text(const std::string& device_name);
void normalize_samples(std::vector<int16_t>& samples, float gain);
[[nodiscard]] Result<std::string> encode_wav_pcm16_mono(std::span<const int16_t> samples, uint32_t sample_rate);

// The shortest decimal text that reads back as the same 32-bit value, "1.0" style for whole numbers.
[[nodiscard]] std::string float_text(float value);
