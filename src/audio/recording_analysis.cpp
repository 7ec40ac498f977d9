/*
 * Measures a mono 16-bit capture, judges whether it is nearly silent, chooses a gain and builds
 * the WAV bytes. The analysis only reads the samples; the caller applies the gain in place and
 * then encodes. Levels are fractions of full scale, from 0 to 1.
 */
#include "audio/recording_analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "audio/audio_log.h"

namespace {

constexpr float sample_scale = 3.0517578125e-05f;  // 1 / 32768

// Widening makes room for 32768, so the lowest sample, -32768, gives exactly 1.0.
float level(int16_t sample) { return static_cast<float>(std::abs(static_cast<int32_t>(sample))) * sample_scale; }

bool is_near_silent(const CaptureAnalysis& a) {
  // With three or more active frames, both the average and the peak must be low.
  if (a.active_frames >= 3) return a.rms <= 0.003f && a.peak <= 0.015f;
  // One or two active frames within the first three look like a brief noise at the start. With 2
  // active frames of 100 the ratio is 0.02, so the capture counts as near-silent even if its RMS
  // is above 0.01.
  if (a.active_frames >= 1 && *a.first_active_frame <= 2) {
    const float ratio = static_cast<float>(a.active_frames) / static_cast<float>(a.frame_count);
    return a.rms <= 0.01f || ratio <= 0.1f;
  }
  return a.rms <= 0.008f;
}

void put_u16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xff);
  out[at + 1] = static_cast<char>(v >> 8);
}

void put_u32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

CaptureAnalysis analyze_capture(std::span<const int16_t> samples, uint32_t sample_rate) {
  CaptureAnalysis a;
  // A frame lasts 20 ms: 960 samples at 48000 Hz. The minimum of 1 keeps the loop advancing when
  // the rate is below 50.
  const size_t frame_length = std::max<size_t>(sample_rate / 50, 1);
  float total = 0.0f;
  uint64_t frame_index = 0;
  for (size_t start = 0; start < samples.size(); start += frame_length, ++frame_index) {
    const size_t end = std::min(samples.size(), start + frame_length);
    float frame_peak = 0.0f;
    float frame_sum = 0.0f;
    for (size_t i = start; i < end; ++i) {
      const float v = level(samples[i]);
      frame_peak = std::max(frame_peak, v);
      frame_sum += v * v;
      total += v * v;
    }
    // Divides by the real length, since the last frame may be short.
    const float frame_rms = std::sqrt(frame_sum / static_cast<float>(end - start));
    if (frame_peak >= 0.05f || frame_rms >= 0.008f) {
      if (!a.first_active_frame) a.first_active_frame = frame_index;
      ++a.active_frames;
    }
    a.peak = std::max(a.peak, frame_peak);
  }
  if (!samples.empty()) a.rms = std::sqrt(total / static_cast<float>(samples.size()));
  a.frame_count = std::max<uint64_t>(frame_index, 1);
  a.near_silent = is_near_silent(a);
  if (!a.near_silent && a.peak > 0.0f) {
    // Aims for a peak of 0.85 with at most twelvefold gain: a peak of 0.5 gives 1.7, and 0.05
    // would give 17 but is held to 12. A peak of 0.8 gives about 1.06, too little to bother with,
    // so the scale stays 1.
    const float gain = std::min(0.85f / a.peak, 12.0f);
    if (gain >= 1.25f) a.normalization_scale = gain;
  }
  return a;
}

std::string capture_diagnostics_line(const CaptureInfo& info, size_t sample_count, const CaptureAnalysis& a) {
  const std::string first =
      a.first_active_frame ? fmt::format("Some({})", *a.first_active_frame) : std::string("None");
  return fmt::format(
      "Capture diagnostics: device=\"{}\", format={}, rate={} Hz, channels={}, samples={}, peak={:.4f}, "
      "rms={:.4f}, active_frames={}, first_active_frame={}, normalization_scale={:.2f}",
      info.device_name, info.sample_format, info.sample_rate, info.channels, sample_count, a.peak, a.rms,
      a.active_frames, first, a.normalization_scale);
}

std::string near_silent_text(const std::string& device_name) {
  return fmt::format("Near-silent capture from {}", device_name.empty() ? "selected microphone" : device_name);
}

void normalize_samples(std::vector<int16_t>& samples, float gain) {
  audio_out(fmt::format("Applying normalization scale {:.2f} to captured audio", gain));
  for (int16_t& sample : samples) {
    // Clamped before the cast, because converting a float outside the 16-bit range is undefined:
    // 20000 at gain 2 becomes 32767.
    const float v = std::clamp(static_cast<float>(sample) * gain, -32768.0f, 32767.0f);
    sample = static_cast<int16_t>(std::round(v));
  }
}

Result<std::string> encode_wav_pcm16_mono(std::span<const int16_t> samples, uint32_t sample_rate) {
  if (sample_rate == 0) return fail("Failed to finalize WAV: the sample rate is 0");
  // Both size fields are 32-bit; a longer recording cannot be described by them.
  if (samples.size() > (UINT32_MAX - 36) / 2) return fail("Failed to finalize WAV: the recording is too long");
  // The 44 header bytes start as zeros and are filled in by offset; both size fields follow once
  // the samples are written.
  std::string out(44, '\0');
  out.replace(0, 4, "RIFF");
  out.replace(8, 4, "WAVE");
  out.replace(12, 4, "fmt ");
  put_u32(out, 16, 16);
  put_u16(out, 20, 1);
  put_u16(out, 22, 1);
  put_u32(out, 24, sample_rate);
  // Bytes per second: two per mono sample, so 96000 at 48000 Hz.
  put_u32(out, 28, sample_rate * 2);
  put_u16(out, 32, 2);
  put_u16(out, 34, 16);
  out.replace(36, 4, "data");
  out.reserve(44 + samples.size() * 2);
  for (int16_t sample : samples) {
    // Stored low byte first in two's complement: -2 is 0xFFFE and becomes FE FF.
    const auto bits = static_cast<uint16_t>(sample);
    out.push_back(static_cast<char>(bits & 0xff));
    out.push_back(static_cast<char>(bits >> 8));
  }
  const auto data_size = static_cast<uint32_t>(samples.size() * 2);
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36. For 100 samples the fields
  // hold 236 and 200.
  put_u32(out, 4, 36 + data_size);
  put_u32(out, 40, data_size);
  return out;
}

std::string float_text(float value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // Turns "1" into "1.0" but leaves exponent forms, infinities and NaN as they are.
  if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}
