/*
 * Records from the default microphone into the sample list of a RecorderShared, as mono 16-bit
 * values. audio_thread_main runs audio_capture_thread, which collects candidate configurations,
 * tries them in order and keeps the first stream that both builds and starts. The stream's
 * callbacks then convert and append buffers on the audio layer's thread, while this one sleeps and
 * polls stop_requested. A failure to get going stores an error and then signals ready; success
 * signals ready after the step that writes the capture info.
 */
#include "audio/capture_thread.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <set>
#include <thread>

#include "audio/audio_log.h"

namespace {

// The order matters: fallback_rate takes the first of these that fits a range.
constexpr uint32_t preferred_rates[] = {48000, 44100, 16000};

// Lower ranks are tried first. Formats ranked 30 still become candidates, but audio_capture_thread
// turns them down without asking the device for a stream.
int format_rank(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return 0;
    case SampleFormat::F32: return 10;
    case SampleFormat::U16: return 20;
    default: return 30;
  }
}

// Distance to the nearest preferred rate: 22050 gives 6050, measured from 16000. Subtracting the
// smaller from the larger keeps the unsigned difference from wrapping.
uint32_t rate_distance(uint32_t rate) {
  uint32_t best = UINT32_MAX;
  for (uint32_t preferred : preferred_rates) {
    uint32_t d = rate > preferred ? rate - preferred : preferred - rate;
    best = std::min(best, d);
  }
  return best;
}

// The error is stored before the signal, so a thread woken by it finds the text.
void report_failure(RecorderShared& shared, const std::string& text) {
  audio_err(text);
  set_capture_error(shared, text);
  signal_capture_ready(shared);
}

// Float to 16-bit: truncation toward zero with saturation; not-a-number gives 0.
int16_t float_to_i16(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<int16_t>(v);
}

// Cuts a buffer into frames of one sample per channel and appends one value per frame, holding the
// samples lock for the whole buffer. If the lock is not obtained, the buffer is dropped.
template <class T, class F>
void append_frames(RecorderShared& shared, uint16_t channels, std::span<const T> buffer, F&& frame_value) {
  auto held = shared.samples.lock();
  if (!held) return;
  // A channel count of 0 is treated as 1, or the loop would not advance.
  const size_t width = std::max<size_t>(channels, 1);
  // An incomplete last frame is passed on shorter but never empty, so frame_value can divide by
  // its size.
  for (size_t at = 0; at < buffer.size(); at += width) {
    (*held)->push_back(frame_value(buffer.subspan(at, std::min(width, buffer.size() - at))));
  }
}

void log_audio_stream_error(std::string_view text) { audio_err(fmt::format("Stream error: {}", text)); }

// The configured format picks the data callback, which ignores a buffer of another type. The
// callback holds a shared_ptr, so the recorder state lives at least as long as it does.
StreamCallbacks callbacks_for(const std::shared_ptr<RecorderShared>& shared, const StreamConfig& config) {
  StreamCallbacks callbacks;
  callbacks.error = log_audio_stream_error;
  const uint16_t channels = config.channels;
  if (config.format == SampleFormat::F32) {
    // std::function may copy the callback; keeping the flag behind a shared_ptr lets the copies
    // agree on whether the first buffer was seen.
    detail::FloatCaptureState state{shared, channels, std::make_shared<bool>(false)};
    callbacks.data = [state](SampleBuffer buffer) mutable {
      if (auto* f = std::get_if<std::span<const float>>(&buffer)) detail::capture_input_f32(state, *f);
    };
  } else if (config.format == SampleFormat::I16) {
    callbacks.data = [shared, channels](SampleBuffer buffer) {
      if (auto* s = std::get_if<std::span<const int16_t>>(&buffer)) detail::capture_input_i16(*shared, channels, *s);
    };
  } else {
    callbacks.data = [shared, channels](SampleBuffer buffer) {
      if (auto* s = std::get_if<std::span<const uint16_t>>(&buffer)) detail::capture_input_u16(*shared, channels, *s);
    };
  }
  return callbacks;
}

bool accepted(SampleFormat format) {
  return format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::U16;
}

}  // namespace

namespace detail {

// A range of 8000 to 44100 gives 44100; 96000 to 192000 holds no preferred rate and gives its
// upper bound, 192000.
uint32_t fallback_rate(const ConfigRange& range) {
  for (uint32_t preferred : preferred_rates) {
    if (range.min_rate <= preferred && preferred <= range.max_rate) return preferred;
  }
  return range.max_rate;
}

std::string candidate_label(const StreamConfig& config) {
  return fmt::format("{}-{}ch-{}hz", sample_format_name(config.format), config.channels, config.sample_rate);
}

// The device's default comes first, then the sorted fallbacks. A failed default is not fatal: its
// error goes into default_error, and the result is empty only if no ranges follow either.
std::vector<StreamConfig> choose_candidates(AudioDevice& device, std::string& default_error) {
  std::vector<StreamConfig> candidates;
  std::set<std::string> taken;
  auto default_config = device.default_config();
  if (default_config) {
    audio_out(fmt::format("Default input config: {}, {} ch, {} Hz", sample_format_name(default_config->format),
                          default_config->channels, default_config->sample_rate));
    taken.insert(candidate_label(*default_config));
    candidates.push_back(*default_config);
  } else {
    audio_out(fmt::format("Failed to get default input config: {}", default_config.error()));
    default_error = default_config.error();
  }

  auto ranges = device.supported_configs();
  if (!ranges) {
    audio_out(fmt::format("Could not enumerate fallback input configs: {}", ranges.error()));
    return candidates;
  }
  if (ranges->empty()) {
    audio_out("No supported fallback configs available");
    return candidates;
  }
  audio_out("Available input configurations:");
  std::vector<StreamConfig> fallbacks;
  for (size_t i = 0; i < ranges->size(); ++i) {
    const ConfigRange& range = (*ranges)[i];
    audio_out(fmt::format("  {}: {}, {} ch, {}-{} Hz", i, sample_format_name(range.format), range.channels,
                          range.min_rate, range.max_rate));
    fallbacks.push_back({range.format, range.channels, fallback_rate(range)});
  }
  // Format outweighs channels, and channels outweigh rate: I16 with 2 channels comes before F32
  // with 1. Equal keys keep the device's order.
  std::stable_sort(fallbacks.begin(), fallbacks.end(), [](const StreamConfig& a, const StreamConfig& b) {
    auto key = [](const StreamConfig& c) {
      return std::tuple(format_rank(c.format), c.channels, rate_distance(c.sample_rate));
    };
    return key(a) < key(b);
  });
  for (const StreamConfig& fallback : fallbacks) {
    std::string label = candidate_label(fallback);
    // Skips a repeat of the default and ranges that reduce to the same choice: mono I16 at
    // 8000-48000 and at 44100-96000 both give 48000.
    if (!taken.insert(label).second) continue;
    audio_out(fmt::format("Fallback candidate: {}", label));
    candidates.push_back(fallback);
  }
  return candidates;
}

// The peak of the whole buffer picks the gain; each frame is then averaged, scaled and clamped. In
// a mono buffer whose peak is 0.0005, that sample becomes 0.025 and is stored as 819 instead of
// 16.
void capture_input_f32(FloatCaptureState& state, std::span<const float> buffer) {
  float peak = 0.0f;
  for (float v : buffer) {
    if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
  }
  if (!*state.first_buffer_logged) {
    *state.first_buffer_logged = true;
    if (!buffer.empty()) audio_out(fmt::format("First F32 buffer - max: {:.6f}, size: {}", peak, buffer.size()));
  }
  // Very quiet float devices are lifted so that speech survives the 16-bit conversion.
  const float gain = peak < 0.001f ? 50.0f : 1.0f;
  append_frames<float>(*state.shared, state.channels, buffer, [gain](std::span<const float> frame) {
    float sum = 0.0f;
    for (float v : frame) sum += v;
    float v = sum / static_cast<float>(frame.size()) * gain;
    // Not-a-number skips the clamp and becomes 0 in float_to_i16.
    if (!std::isnan(v)) v = std::clamp(v, -1.0f, 1.0f);
    return float_to_i16(v * 32767.0f);
  });
}

void capture_input_i16(RecorderShared& shared, uint16_t channels, std::span<const int16_t> buffer) {
  append_frames<int16_t>(shared, channels, buffer, [](std::span<const int16_t> frame) {
    // 32 bits are enough: even 65535 channels at -32768 do not overflow the sum.
    int32_t sum = 0;
    for (int16_t v : frame) sum += v;
    // Without the signed cast, a negative sum would turn unsigned in the division.
    return static_cast<int16_t>(sum / static_cast<int32_t>(frame.size()));
  });
}

// Unsigned samples are centred on 32768, so the average is shifted down: 0 gives -32768, 32768
// gives 0 and 65535 gives 32767.
void capture_input_u16(RecorderShared& shared, uint16_t channels, std::span<const uint16_t> buffer) {
  append_frames<uint16_t>(shared, channels, buffer, [](std::span<const uint16_t> frame) {
    uint32_t sum = 0;
    for (uint16_t v : frame) sum += v;
    return static_cast<int16_t>(static_cast<int32_t>(sum / static_cast<uint32_t>(frame.size())) - 32768);
  });
}

void audio_capture_thread(const std::shared_ptr<RecorderShared>& shared, AudioInput& input) {
  audio_out(fmt::format("Using host: {}", input.host_name()));
  std::unique_ptr<AudioDevice> device = input.default_device();
  if (!device) {
    report_failure(*shared, "No input device available");
    return;
  }
  auto name_result = device->name();
  const std::string device_name = name_result ? *name_result : "Unknown input device";
  audio_out(fmt::format("Device: {}", device_name));

  std::string default_error;
  std::vector<StreamConfig> candidates = choose_candidates(*device, default_error);
  if (candidates.empty()) {
    report_failure(*shared, fmt::format("Failed to get default input config: {}", default_error));
    return;
  }

  std::vector<std::string> attempts;
  std::unique_ptr<InputStream> stream;
  for (const StreamConfig& candidate : candidates) {
    const std::string_view format = sample_format_name(candidate.format);
    audio_out(fmt::format("Trying config: {}, {} ch, {} Hz", format, candidate.channels, candidate.sample_rate));
    const std::string label = candidate_label(candidate);
    // Other formats are refused here, so build_stream is asked only for the three that
    // callbacks_for can serve.
    Result<std::unique_ptr<InputStream>> built =
        accepted(candidate.format)
            ? with_prefix(device->build_stream(candidate, callbacks_for(shared, candidate)),
                          "Failed to build input stream: ")
            : fail(fmt::format("Unsupported sample format: {}", format));
    if (!built) {
      attempts.push_back(fmt::format("{} failed to build: {}", label, built.error()));
      audio_err(attempts.back());
      continue;
    }
    if (auto started = (*built)->start(); !started) {
      attempts.push_back(fmt::format("{} failed to start: {}", label, started.error()));
      audio_err(attempts.back());
      built->reset();
      continue;
    }
    audio_out(fmt::format("Recording started successfully with {}, {} ch, {} Hz", format, candidate.channels,
                          candidate.sample_rate));
    if (auto info = shared->capture_info.lock()) {
      **info = CaptureInfo{device_name, std::string(format), candidate.sample_rate, candidate.channels};
    }
    // Moved out of the loop because destroying the stream would end the capture.
    stream = std::move(*built);
    break;
  }
  if (!stream) {
    std::string joined;
    for (size_t i = 0; i < attempts.size(); ++i) joined += (i ? " | " : "") + attempts[i];
    set_capture_error(*shared, fmt::format("Failed to start input stream. Attempts: {}", joined));
    signal_capture_ready(*shared);
    return;
  }

  signal_capture_ready(*shared);
  while (!shared->stop_requested.load(std::memory_order_seq_cst)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once the stream is destroyed no callback runs, so nothing more is appended after this function
  // returns.
  stream.reset();
  audio_out("Recording stopped");
}

}  // namespace detail

// Exceptions stop here, since one that escapes a std::thread's function terminates the process.
// They are reported like other failures, so a thread waiting for ready is still woken. input is
// held by reference and must outlive this call.
void audio_thread_main(std::shared_ptr<RecorderShared> shared, AudioInput& input) {
  std::string text;
  try {
    detail::audio_capture_thread(shared, input);
    return;
  } catch (const std::exception& e) {
    text = fmt::format("Audio thread panicked: {}", e.what());
  } catch (...) {
    text = "Audio thread panicked with unknown error";
  }
  report_failure(*shared, text);
}
