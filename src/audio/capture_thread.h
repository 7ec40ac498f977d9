#pragma once
// The capture thread of one recording: opens the default microphone, picks a stream configuration, reports
// ready to the starting command and captures 16-bit mono samples until the stop flag is set.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_input.h"
#include "audio/recorder_shared.h"

// The thread entry; an unexpected failure becomes the recording's error text and sets ready.
void audio_thread_main(std::shared_ptr<RecorderShared> shared, AudioInput& input);

// The thread's steps, for its tests.
namespace detail {

void audio_capture_thread(const std::shared_ptr<RecorderShared>& shared, AudioInput& input);

// The rate tried for a supported range: 48000, 44100 or 16000 when the range holds it, else its top.
[[nodiscard]] uint32_t fallback_rate(const ConfigRange& range);
[[nodiscard]] std::string candidate_label(const StreamConfig& config);

// The configurations to try, in order: the default one, then the sorted fallbacks with new labels.
// Writes the choosing lines; `default_error` receives the default configuration's error text, if any.
[[nodiscard]] std::vector<StreamConfig> choose_candidates(AudioDevice& device, std::string& default_error);

// Data callbacks: one mono sample per frame of `channels` samples (a short last frame is averaged alone).
struct FloatCaptureState {
  std::shared_ptr<RecorderShared> shared;
  uint16_t channels = 1;
  std::shared_ptr<bool> first_buffer_logged = std::make_shared<bool>(false);
};
void capture_input_f32(FloatCaptureState& state, std::span<const float> buffer);
void capture_input_i16(RecorderShared& shared, uint16_t channels, std::span<const int16_t> buffer);
void capture_input_u16(RecorderShared& shared, uint16_t channels, std::span<const uint16_t> buffer);

}  // namespace detail
