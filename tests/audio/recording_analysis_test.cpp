/*
 * Checks the steps between captured 16-bit samples and a finished file. analyze_capture() splits
 * the samples into 20 ms frames, measures level and activity, and decides on rejection and gain;
 * normalize_samples() applies a gain in place, and encode_wav_pcm16_mono() writes the bytes.
 * Expected gains are compared as float_text() strings, so a difference in the last digit shows as
 * well.
 */
#include "audio/recording_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// `frames` frames of `length` samples, frame i filled with values[i] (0 past the list).
std::vector<int16_t> frames_of(size_t length, size_t frames, std::vector<int16_t> values) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < frames; ++i) out.insert(out.end(), length, i < values.size() ? values[i] : int16_t{0});
  return out;
}

struct AnalysisCase {
  const char* name;
  uint32_t rate;
  std::vector<int16_t> samples;
  uint64_t active;
  // Counted from 0; nullopt when no frame is active.
  std::optional<uint64_t> first;
  uint64_t frame_count;
  bool near_silent;
  const char* scale;
};

}  // namespace

TEST(RecordingAnalysis, DecidesActivityRejectionAndGain) {
  // 882 samples are 20 ms at 44100 Hz, so 501 frames last 10.02 seconds. The single full-scale
  // sample set below makes the first frame active.
  std::vector<int16_t> click = frames_of(882, 501, {});
  click[0] = 32767;
  // The expected gain is 0.85 over the peak: 3000 / 32768 gives 9.284266, and faint peaks stop at
  // 12. A gain below 1.25 is not applied, which puts the edge between 22282 and 22283. Two early
  // active frames are rejected when they make up a tenth of the recording or less, so 2 of 20
  // fails and 2 of 19 passes, while three frames of 100 pass at a peak of 525. A partial frame
  // counts: 100 samples are one frame.
  const std::vector<AnalysisCase> cases = {
      {"silence", 44100, frames_of(882, 3, {}), 0, std::nullopt, 3, true, "1.0"},
      {"click then ten seconds of silence", 44100, click, 1, 0, 501, true, "1.0"},
      {"loud first of three frames", 44100, frames_of(882, 3, {16384}), 1, 0, 3, false, "1.7"},
      {"shorter than one frame", 44100, std::vector<int16_t>(100, 16384), 1, 0, 1, false, "1.7"},
      {"rate below 100 frames single samples", 50, {0, 0, 0, 1000}, 1, 3, 4, false, "12.0"},
      {"full scale negative keeps its level", 16000, frames_of(320, 3, {-32768, -32768, -32768}), 3, 0, 3, false,
       "1.0"},
      {"22283 keeps its level", 16000, frames_of(320, 3, {22283, 22283, 22283}), 3, 0, 3, false, "1.0"},
      {"22282 is raised", 16000, frames_of(320, 3, {22282, 22282, 22282}), 3, 0, 3, false, "1.2500135"},
      {"three faint frames in long silence", 16000, frames_of(320, 40, {328, 328, 328}), 3, 0, 40, true, "1.0"},
      {"three frames just above the peak limit", 16000, frames_of(320, 100, {525, 525, 525}), 3, 0, 100, false,
       "12.0"},
      {"two early frames in 21: ratio", 16000, frames_of(320, 21, {16384, 16384}), 2, 0, 21, true, "1.0"},
      {"two early frames in 20: ratio inclusive", 16000, frames_of(320, 20, {16384, 16384}), 2, 0, 20, true, "1.0"},
      {"two early frames in 19", 16000, frames_of(320, 19, {16384, 16384}), 2, 0, 19, false, "1.7"},
      {"late single frame, quiet overall", 16000, frames_of(320, 100, {0, 0, 0, 1700}), 1, 3, 100, true, "1.0"},
      {"late single frame, loud overall", 16000, frames_of(320, 4, {0, 0, 0, 3000}), 1, 3, 4, false, "9.284266"},
  };
  for (const AnalysisCase& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureAnalysis a = analyze_capture(c.samples, c.rate);
    EXPECT_EQ(a.active_frames, c.active);
    EXPECT_EQ(a.first_active_frame, c.first);
    EXPECT_EQ(a.frame_count, c.frame_count);
    EXPECT_EQ(a.near_silent, c.near_silent);
    EXPECT_EQ(float_text(a.normalization_scale), c.scale);
  }
}

TEST(RecordingAnalysis, MeasuresPeakAndRmsOfTheWholeRecording) {
  CaptureAnalysis a = analyze_capture(std::vector<int16_t>{16384, -16384, 0, -32768}, 44100);
  // Full scale is 32768, so -32768 gives exactly 1.0. The squares are 0.25, 0.25, 0 and 1, hence
  // 1.5 over 4 samples below.
  EXPECT_EQ(a.peak, 1.0f);
  EXPECT_EQ(a.rms, std::sqrt(1.5f / 4.0f));
}

TEST(RecordingAnalysis, DiagnosticsLineAndNearSilentText) {
  CaptureInfo info{"USB Mic", "F32", 48000, 2};
  // One frame of three at level 0.5 gives an rms of 0.5 × √(1/3), about 0.2887.
  CaptureAnalysis a = analyze_capture(frames_of(960, 3, {16384}), 48000);
  EXPECT_EQ(capture_diagnostics_line(info, 2880, a),
            "Capture diagnostics: device=\"USB Mic\", format=F32, rate=48000 Hz, channels=2, samples=2880, "
            "peak=0.5000, rms=0.2887, active_frames=1, first_active_frame=Some(0), normalization_scale=1.70");
  CaptureAnalysis silent = analyze_capture(frames_of(960, 1, {}), 48000);
  EXPECT_NE(capture_diagnostics_line(info, 960, silent).find("first_active_frame=None, normalization_scale=1.00"),
            std::string::npos);
  EXPECT_EQ(near_silent_text("USB Mic"), "Near-silent capture from USB Mic");
  EXPECT_EQ(near_silent_text(""), "Near-silent capture from selected microphone");
}

TEST(RecordingAnalysis, NormalisationRoundsHalvesAwayFromZeroAndLimits) {
  struct Case {
    float gain;
    std::vector<int16_t> in, out;
  };
  // 1.5 × 3 = 4.5 becomes 5, where rounding to even would give 4. 12 × 2730 = 32760 still fits,
  // while the full-scale inputs are held at the int16 limits.
  const std::vector<Case> cases = {
      {1.7f, {-16384, 16384, 0}, {-27853, 27853, 0}},
      {1.5f, {1, -1, 3, -3}, {2, -2, 5, -5}},
      {12.0f, {32767, -32768, 2730}, {32767, -32768, 32760}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> samples = c.in;
    testing::internal::CaptureStdout();
    normalize_samples(samples, c.gain);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(samples, c.out) << c.gain;
    if (c.gain == 1.7f) {
      EXPECT_EQ(out, "[Audio] Applying normalization scale 1.70 to captured audio\n");
    }
  }
}

TEST(WavEncoding, WritesTheFortyFourByteHeaderAndLittleEndianSamples) {
  const std::string wav = encode_wav_pcm16_mono(std::vector<int16_t>{1, -2, 0x1234}, 16000).value();
  // The explicit lengths keep the zero bytes, at which a plain literal would end. The literal is
  // split before "data" because d and a would be read as more hex digits of the \x00 in front.
  // Three samples make 6 data bytes and a RIFF size of 36 + 6 = 42 = 0x2a; 16000 Hz times 2 bytes
  // is 32000 = 0x7d00.
  const std::string expected = std::string("RIFF\x2a\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00", 24) +
                               std::string("\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00", 12) +
                               std::string("data\x06\x00\x00\x00\x01\x00\xfe\xff\x34\x12", 14);
  EXPECT_EQ(wav, expected);
  for (size_t n : {size_t{1}, size_t{882}, size_t{44101}}) {
    const std::string file = encode_wav_pcm16_mono(std::vector<int16_t>(n, 7), 44100).value();
    ASSERT_EQ(file.size(), 44 + 2 * n);
    uint32_t chunk = 0, data = 0;
    // The size fields are little-endian, so copying them straight into integers relies on a
    // little-endian host.
    std::memcpy(&chunk, file.data() + 4, 4);
    std::memcpy(&data, file.data() + 40, 4);
    EXPECT_EQ(chunk, 36 + 2 * n);
    EXPECT_EQ(data, 2 * n);
  }
}

TEST(WavEncoding, RefusesARateOfZero) {
  auto result = encode_wav_pcm16_mono(std::vector<int16_t>{1}, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to finalize WAV: the sample rate is 0");
}

TEST(FloatText, ShortestRoundTripWithAFractionForWholeNumbers) {
  const std::vector<std::pair<float, const char*>> cases = {
      {1.0f, "1.0"}, {0.0f, "0.0"}, {12.0f, "12.0"}, {1.7f, "1.7"}, {0.5f, "0.5"},
      {0.1f, "0.1"}, {1.2500135f, "1.2500135"}, {0.28867513f, "0.28867513"}};
  for (auto [value, text] : cases) EXPECT_EQ(float_text(value), text);
}
