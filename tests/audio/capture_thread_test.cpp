/*
 * Checks audio capture from single sample conversion up to the whole thread body, against a
 * scripted fake device. The callback tests feed buffers straight into the converters, the
 * candidate tests check which configurations are tried and in what order, and the thread tests run
 * the capture on the test's own thread and then read samples, error and diagnostics from the
 * shared recorder state. Console output is captured because several tests treat the log text as
 * part of the contract.
 */
#include "audio/capture_thread.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/fake_audio_input.h"

namespace {

// The copy is made while the temporary lock is still held, so callers compare a vector of their
// own.
std::vector<int16_t> samples_of(RecorderShared& shared) { return **shared.samples.lock(); }

std::vector<std::string> labels(const std::vector<StreamConfig>& configs) {
  std::vector<std::string> out;
  // The same labels serve as keys for the scripted build and start errors.
  for (const StreamConfig& c : configs) out.push_back(detail::candidate_label(c));
  return out;
}

// Runs the thread body on this thread with the stop flag already set, so it returns once it reported.
std::shared_ptr<RecorderShared> run_capture(FakeAudioInput& input) {
  auto shared = std::make_shared<RecorderShared>();
  // Must be set before the body runs: nothing else could set it, as the body occupies the only
  // thread involved. Scripted buffers still arrive, as the tests that read samples show.
  shared->stop_requested = true;
  detail::audio_capture_thread(shared, input);
  return shared;
}

}  // namespace

// Float frames are averaged, clamped and scaled by 32767, then truncated: 0.5 gives 16383.5 and so
// 16383, and -1.0 gives -32767. A buffer peaking below 0.001 is amplified 50 times: 0.0005 * 50 *
// 32767 is 819.2, stored as 819. A NaN becomes 0 and leaves its neighbours alone.
TEST(CaptureCallbacks, DownMixEachSampleFormatToMono16) {
  struct Case {
    const char* name;
    uint16_t channels;
    OwnedBuffer buffer;
    std::vector<int16_t> expected;
  };
  const float nan = std::nanf("");
  // Integer frames follow other rounding. For i16, -3 and 2 average to -0.5, stored as 0, and a
  // short last frame is divided by the samples it has, so a lone 7 stays 7. For u16 the average is
  // taken before the shift to signed: 0 and 1 give 0, then -32768, where shifting first and
  // truncating toward zero would give -32767.
  const std::vector<Case> cases = {
      {"f32 stereo cancels", 2, std::vector<float>{0.5f, -0.5f}, {0}},
      {"f32 full scale", 2, std::vector<float>{1.0f, 1.0f, -1.0f, -1.0f}, {32767, -32767}},
      {"f32 mono half", 1, std::vector<float>{0.5f}, {16383}},
      {"f32 clamped", 1, std::vector<float>{2.0f}, {32767}},
      {"f32 quiet buffer amplified", 1, std::vector<float>{0.0005f}, {819}},
      {"f32 at the threshold not amplified", 1, std::vector<float>{0.001f}, {32}},
      {"f32 not a number", 1, std::vector<float>{nan, 0.5f}, {0, 16383}},
      {"i16 truncates toward zero", 2, std::vector<int16_t>{-3, 2, 3, 4, -32768, -32768}, {0, 3, -32768}},
      {"i16 short last frame", 2, std::vector<int16_t>{2, 4, 6, 8, 7}, {3, 7, 7}},
      {"u16 mono", 1, std::vector<uint16_t>{0, 32768, 65535}, {-32768, 0, 32767}},
      {"u16 stereo", 2, std::vector<uint16_t>{0, 1}, {-32768}},
      {"empty", 2, std::vector<int16_t>{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = std::make_shared<RecorderShared>();
    // A new state and new shared samples for each case, so no earlier case can add to the result.
    detail::FloatCaptureState state{shared, c.channels};
    testing::internal::CaptureStdout();
    // The type held by the buffer selects the callback. if constexpr drops the other calls, which
    // would not compile for that span type.
    std::visit(
        [&](const auto& v) {
          using T = typename std::decay_t<decltype(v)>::value_type;
          std::span<const T> span(v.data(), v.size());
          if constexpr (std::is_same_v<T, float>) detail::capture_input_f32(state, span);
          if constexpr (std::is_same_v<T, int16_t>) detail::capture_input_i16(*shared, c.channels, span);
          if constexpr (std::is_same_v<T, uint16_t>) detail::capture_input_u16(*shared, c.channels, span);
        },
        c.buffer);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(samples_of(*shared), c.expected);
  }
}

// The same sample 0.0005 is stored as 819 when its buffer is quiet, but as 16 when a 0.5 beside it
// lifts the peak over the threshold.
TEST(CaptureCallbacks, GainIsDecidedPerBuffer) {
  auto shared = std::make_shared<RecorderShared>();
  detail::FloatCaptureState state{shared, 1};
  testing::internal::CaptureStdout();
  detail::capture_input_f32(state, std::vector<float>{0.0005f});
  detail::capture_input_f32(state, std::vector<float>{0.0005f, 0.5f});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(samples_of(*shared), (std::vector<int16_t>{819, 16, 16383}));
}

TEST(CaptureCallbacks, OnlyTheFirstFloatBufferIsLoggedAndAnEmptyOneUsesItUp) {
  auto shared = std::make_shared<RecorderShared>();
  detail::FloatCaptureState state{shared, 2};
  testing::internal::CaptureStdout();
  detail::capture_input_f32(state, std::vector<float>{0.25f, -0.5f});
  detail::capture_input_f32(state, std::vector<float>{0.75f, 0.75f});
  // The maximum is of absolute values, so -0.5 wins over 0.25, and the size counts samples, not
  // frames.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Audio] First F32 buffer - max: 0.500000, size: 2\n");

  detail::FloatCaptureState fresh{shared, 1};
  testing::internal::CaptureStdout();
  // The empty buffer prints nothing itself but still counts as the first, so the 0.5 that follows
  // is not logged either.
  detail::capture_input_f32(fresh, std::vector<float>{});
  detail::capture_input_f32(fresh, std::vector<float>{0.5f});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// 48000 wins over 44100 when the range holds both, and 16000 is taken from 16000-32000 rather than
// the upper end. With no preferred rate inside, as in 8000-11025, the upper end is used.
TEST(CaptureCandidates, FallbackRatePrefersCommonRates) {
  const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> cases = {
      {8000, 96000, 48000}, {44100, 44100, 44100}, {16000, 32000, 16000}, {22050, 22050, 22050}, {8000, 11025, 11025}};
  for (auto [lo, hi, expected] : cases) EXPECT_EQ(detail::fallback_rate({SampleFormat::I16, 1, lo, hi}), expected);
}

// The default leads whatever its format. Behind it I16 comes before F32 and F32 before U16, and
// within I16 one channel comes before two, even at a lower rate. The first range resolves to the
// default's own label, so it is listed as available but not as a fallback.
TEST(CaptureCandidates, DefaultFirstThenSortedFallbacksWithoutDuplicates) {
  FakeDeviceScript script;
  script.default_config = StreamConfig{SampleFormat::F32, 2, 48000};
  script.ranges = std::vector<ConfigRange>{{SampleFormat::F32, 2, 48000, 48000},
                                           {SampleFormat::I16, 2, 48000, 48000},
                                           {SampleFormat::I16, 1, 44100, 44100},
                                           {SampleFormat::U16, 1, 16000, 16000},
                                           {SampleFormat::F32, 1, 96000, 96000}};
  FakeAudioInput input(script);
  std::string default_error;
  testing::internal::CaptureStdout();
  auto candidates = detail::choose_candidates(*input.default_device(), default_error);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(labels(candidates), (std::vector<std::string>{"F32-2ch-48000hz", "I16-1ch-44100hz", "I16-2ch-48000hz",
                                                          "F32-1ch-96000hz", "U16-1ch-16000hz"}));
  EXPECT_EQ(out,
            "[Audio] Default input config: F32, 2 ch, 48000 Hz\n"
            "[Audio] Available input configurations:\n"
            "[Audio]   0: F32, 2 ch, 48000-48000 Hz\n"
            "[Audio]   1: I16, 2 ch, 48000-48000 Hz\n"
            "[Audio]   2: I16, 1 ch, 44100-44100 Hz\n"
            "[Audio]   3: U16, 1 ch, 16000-16000 Hz\n"
            "[Audio]   4: F32, 1 ch, 96000-96000 Hz\n"
            "[Audio] Fallback candidate: I16-1ch-44100hz\n"
            "[Audio] Fallback candidate: I16-2ch-48000hz\n"
            "[Audio] Fallback candidate: F32-1ch-96000hz\n"
            "[Audio] Fallback candidate: U16-1ch-16000hz\n");
  EXPECT_TRUE(default_error.empty());
}

// The two entries differ in rate alone and must come out as the device listed them. A failed
// default does not stop the search: its error is handed back beside the fallbacks.
TEST(CaptureCandidates, EqualKeysKeepTheLayerOrder) {
  FakeDeviceScript script;
  script.default_config = fail("gone");
  script.ranges = std::vector<ConfigRange>{{SampleFormat::I16, 2, 48000, 48000}, {SampleFormat::I16, 2, 44100, 44100}};
  FakeAudioInput input(script);
  std::string default_error;
  testing::internal::CaptureStdout();
  auto candidates = detail::choose_candidates(*input.default_device(), default_error);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(labels(candidates), (std::vector<std::string>{"I16-2ch-48000hz", "I16-2ch-44100hz"}));
  EXPECT_EQ(default_error, "gone");
}

TEST(CaptureThread, FailuresAreStoredAndReportReady) {
  struct Case {
    const char* name;
    FakeDeviceScript script;
    std::string error;
  };
  FakeDeviceScript no_device;
  no_device.present = false;
  // The first range repeats the default configuration, so the expected error names two attempts,
  // not three.
  FakeDeviceScript all_i32;
  all_i32.default_config = StreamConfig{SampleFormat::I32, 2, 48000};
  all_i32.ranges = std::vector<ConfigRange>{{SampleFormat::I32, 2, 48000, 48000}, {SampleFormat::I32, 1, 44100, 44100}};
  FakeDeviceScript nothing;
  // When both queries fail, the error kept is that of the default configuration, not of the
  // enumeration.
  nothing.default_config = fail("The requested stream type is not supported by the device.");
  nothing.ranges = fail("enumeration failed");
  FakeDeviceScript empty;
  empty.default_config = fail("The requested device is no longer available. For example, it has been unplugged.");
  // The first candidate fails on build and the second on start, so both kinds of attempt appear in
  // one message, joined by a bar. Only the build failure carries the extra "Failed to build input
  // stream" prefix.
  FakeDeviceScript broken;
  broken.default_config = StreamConfig{SampleFormat::F32, 1, 48000};
  broken.ranges = std::vector<ConfigRange>{{SampleFormat::I16, 1, 44100, 44100}};
  broken.build_errors["F32-1ch-48000hz"] = "busy";
  broken.start_errors["I16-1ch-44100hz"] = "denied";
  const std::vector<Case> cases = {
      {"no device", no_device, "No input device available"},
      {"every format refused", all_i32,
       "Failed to start input stream. Attempts: I32-2ch-48000hz failed to build: Unsupported sample format: I32 | "
       "I32-1ch-44100hz failed to build: Unsupported sample format: I32"},
      {"no configuration", nothing,
       "Failed to get default input config: The requested stream type is not supported by the device."},
      {"no fallback", empty,
       "Failed to get default input config: The requested device is no longer available. For example, it has "
       "been unplugged."},
      {"build and start fail", broken,
       "Failed to start input stream. Attempts: F32-1ch-48000hz failed to build: Failed to build input stream: "
       "busy | I16-1ch-44100hz failed to start: denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioInput input(c.script);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto shared = run_capture(input);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Ready is set on failure too, so it means that the outcome is known, not that recording
    // began; the stored error tells the two apart.
    EXPECT_TRUE(shared->ready);
    EXPECT_EQ(take_capture_error(*shared), c.error);
    EXPECT_EQ(read_capture_diagnostics(*shared).sample_format, "");  // untouched on failure
    // A stream that was built but failed to start must be released as well.
    EXPECT_EQ(input.live_streams(), 0);
    // Failed attempts are printed one by one as they happen, so the combined message is stored but
    // not printed. The other failures print exactly the text they store.
    if (c.error.starts_with("Failed to start")) {
      EXPECT_EQ(err.find("[Audio] Failed to start"), std::string::npos);  // only the attempts are printed
    } else {
      EXPECT_EQ(err, "[Audio] " + c.error + "\n");
    }
  }
  FakeAudioInput refused(all_i32);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run_capture(refused);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(refused.built().empty());  // the layer is never asked for an unsupported format
}

// The default fails to build, so the U16 range supplies the running stream, at 48000 Hz out of
// 8000-96000. The diagnostics must describe that stream and not the default, and a device without
// a readable name gets a placeholder.
TEST(CaptureThread, FallsBackAndRecordsTheStreamThatRuns) {
  FakeDeviceScript script;
  script.name = fail("no name");
  script.default_config = StreamConfig{SampleFormat::F32, 2, 48000};
  script.ranges = std::vector<ConfigRange>{{SampleFormat::U16, 2, 8000, 96000}};
  script.build_errors["F32-2ch-48000hz"] = "busy";
  script.buffers = {std::vector<uint16_t>{0, 65535, 65535, 65535}};
  FakeAudioInput input(script);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto shared = run_capture(input);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Audio] F32-2ch-48000hz failed to build: Failed to build input stream: busy\n");
  EXPECT_TRUE(shared->ready);
  EXPECT_EQ(take_capture_error(*shared), std::nullopt);
  CaptureInfo info = read_capture_diagnostics(*shared);
  EXPECT_EQ(info.device_name, "Unknown input device");
  EXPECT_EQ(info.sample_format, "U16");
  EXPECT_EQ(info.sample_rate, 48000u);
  EXPECT_EQ(info.channels, 2);
  // 0 and 65535 average to 32767, which is -1 after subtracting 32768; the second frame averages
  // to 65535 and gives 32767.
  EXPECT_EQ(samples_of(*shared), (std::vector<int16_t>{-1, 32767}));
  EXPECT_EQ(input.live_streams(), 0);  // dropped once the stop flag was seen
  EXPECT_NE(out.find("[Audio] Using host: Fake\n[Audio] Device: Unknown input device\n"), std::string::npos);
  EXPECT_NE(out.find("[Audio] Trying config: U16, 2 ch, 48000 Hz\n"
                     "[Audio] Recording started successfully with U16, 2 ch, 48000 Hz\n"
                     "[Audio] Recording stopped\n"),
            std::string::npos);
}

// The first float stream is built but does not start. The second must still log its first buffer,
// so the mark for "already logged" may not carry over from one attempt to the next.
TEST(CaptureThread, AFloatStreamAfterAFailedFloatAttemptStillLogsItsFirstBuffer) {
  FakeDeviceScript script;
  script.default_config = StreamConfig{SampleFormat::F32, 1, 48000};
  script.ranges = std::vector<ConfigRange>{{SampleFormat::F32, 2, 44100, 44100}};
  script.start_errors["F32-1ch-48000hz"] = "denied";
  script.buffers = {std::vector<float>{0.5f, 0.25f}};
  FakeAudioInput input(script);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto shared = run_capture(input);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[Audio] First F32 buffer - max: 0.500000, size: 2\n"), std::string::npos);
  // The stereo frame averages to 0.375; times 32767 that is 12287.6, truncated to 12287.
  EXPECT_EQ(samples_of(*shared), (std::vector<int16_t>{12287}));
}

// Uses audio_thread_main instead of the helper, because it is the outer function that must catch
// the exception, store its text and still report ready. Otherwise whoever waits for ready would
// get no answer.
TEST(CaptureThread, AnUnexpectedFailureBecomesThePanicText) {
  FakeDeviceScript script;
  script.throw_on_open = true;
  FakeAudioInput input(script);
  auto shared = std::make_shared<RecorderShared>();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  audio_thread_main(shared, input);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Audio] Audio thread panicked: device exploded\n");
  EXPECT_TRUE(shared->ready);
  EXPECT_EQ(take_capture_error(*shared), "Audio thread panicked: device exploded");
  // Taking the error also clears it, so a second call finds none.
  EXPECT_EQ(take_capture_error(*shared), std::nullopt);
}
