/*
 * Runs the recorder against the scripted input and checks results, error texts, console output and
 * the state left behind. The fixture owns the three guarded parts that start_recording() fills and
 * that stop_recording() and cancel_recording() empty again, which idle() confirms. The fake
 * delivers its buffers inside the stream's start, so the tests can stop right after starting.
 * Tests of elapsed time move started_at back instead of sleeping.
 */
#include "audio/recorder.h"

#include <gtest/gtest.h>
#include <vector>

#include "audio/fake_audio_input.h"
#include "core/base64.h"

namespace {

// The recorder's parts, as the application state holds them.
struct RecorderFixture : testing::Test {
  Guarded<std::shared_ptr<RecorderShared>> active;
  Guarded<std::optional<std::thread>> thread;
  Guarded<std::optional<std::chrono::steady_clock::time_point>> started_at;
  // Declared after the three members it is built from, because members are initialised in
  // declaration order.
  RecorderParts parts{active, thread, started_at};

  void SetUp() override {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  // Cancelling comes first so that what it prints still lands in the captured text. With nothing
  // recording it returns an error, which is ignored.
  void TearDown() override {
    (void)cancel_recording(parts);  // never leave a capture thread running
    out += testing::internal::GetCapturedStdout();
    err += testing::internal::GetCapturedStderr();
  }
  // The console so far; capturing starts again.
  std::string take_out() {
    // Reading ends a capture, and gtest allows one capture per stream at a time, so both are
    // restarted below. out and err are replaced, not extended, and err can be read after the call.
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    return out;
  }
  bool idle() { return !**active.lock() && !**thread.lock() && !**started_at.lock(); }

  std::string out, err;
};

FakeDeviceScript mic(std::vector<OwnedBuffer> buffers) {
  FakeDeviceScript script;
  // Matches the int16 buffers the tests pass in. At 16000 Hz a 20 ms frame is 16000 / 50 = 320
  // samples.
  script.default_config = StreamConfig{SampleFormat::I16, 1, 16000};
  script.buffers = std::move(buffers);
  return script;
}

// Three 20 ms frames at half scale.
std::vector<int16_t> half_scale() { return std::vector<int16_t>(960, 16384); }

}  // namespace

// 960 samples at 16000 Hz last 60 ms, so the duration is 0 whole seconds. The peak 16384 / 32768 =
// 0.5 gets a gain of 1.7, which brings it to 0.85. The file takes 44 + 2 × 960 = 1964 bytes.
TEST_F(RecorderFixture, StopReturnsTheNormalisedWavWithDiagnostics) {
  FakeAudioInput input(mic({half_scale()}));
  ASSERT_TRUE(start_recording(parts, input));
  EXPECT_FALSE(start_recording(parts, input).has_value());
  EXPECT_EQ(start_recording(parts, input).error(), "Already recording");
  // Drops the output of the start, so the console compared below holds the lines of the stop
  // alone.
  take_out();

  RecordingResult result = stop_recording(parts).value();
  const std::string console = take_out();
  const std::string wav = base64_decode(result.data).value();
  ASSERT_EQ(wav.size(), 44u + 2 * 960);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The first sample follows the 44-byte header, low byte first; 27852.8 rounds to 27853.
  EXPECT_EQ(static_cast<uint8_t>(wav[44]) | static_cast<uint8_t>(wav[45]) << 8, 27853);  // 16384 × 1.7
  EXPECT_EQ(to_json(result).dump(),
            R"({"data":")" + result.data +
                R"(","duration":0,"diagnostics":{"deviceName":"Fake Microphone","sampleFormat":"I16",)"
                R"("sampleRate":16000,"channels":1,"sampleCount":960,"peakAmplitude":0.5,"rmsAmplitude":0.5,)"
                R"("normalized":true,"normalizationScale":1.7}})");
  EXPECT_EQ(console,
            "[Audio] Recording stopped\n"
            "[Audio] Capture diagnostics: device=\"Fake Microphone\", format=I16, rate=16000 Hz, channels=1, "
            "samples=960, peak=0.5000, rms=0.5000, active_frames=3, first_active_frame=Some(0), "
            "normalization_scale=1.70\n"
            "[Audio] Applying normalization scale 1.70 to captured audio\n"
            "[Audio] Encoding 960 samples to WAV (16000 Hz)\n"
            "[Audio] Recording complete: 0 seconds, 1964 bytes WAV\n");
  EXPECT_TRUE(idle());
  EXPECT_EQ(input.live_streams(), 0);
  EXPECT_EQ(stop_recording(parts).error(), "Not recording");
}

// An elapsed 2900 ms counts as 2 seconds, since the fraction is cut off. The peak 30000 / 32768 is
// about 0.92, loud enough to keep its level, so the scale stays 1.0.
TEST_F(RecorderFixture, DurationIsElapsedWholeSeconds) {
  FakeAudioInput input(mic({std::vector<int16_t>(960, 30000)}));
  ASSERT_TRUE(start_recording(parts, input));
  **started_at.lock() = std::chrono::steady_clock::now() - std::chrono::milliseconds(2900);
  RecordingResult result = stop_recording(parts).value();
  EXPECT_EQ(result.duration, 2u);
  EXPECT_FALSE(result.diagnostics.normalized);
  EXPECT_EQ(to_json(result)["diagnostics"]["normalizationScale"].dump(), "1.0");
}

TEST_F(RecorderFixture, StopFailuresLeaveTheRecorderIdle) {
  struct Case {
    const char* name;
    FakeDeviceScript script;
    std::string error;
  };
  FakeDeviceScript unnamed = mic({std::vector<int16_t>(960, 0)});
  unnamed.name = std::string();
  const std::vector<Case> cases = {
      {"no data", mic({}), "No audio recorded"},
      {"silence", mic({std::vector<int16_t>(960, 0)}), "Near-silent capture from Fake Microphone"},
      {"silence from an unnamed device", unnamed, "Near-silent capture from selected microphone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioInput input(c.script);
    ASSERT_TRUE(start_recording(parts, input));
    EXPECT_EQ(stop_recording(parts).error(), c.error);
    EXPECT_TRUE(idle());
    // A good recording on the same parts shows that the failed stop left nothing behind that
    // blocks the next start.
    FakeAudioInput good(mic({half_scale()}));
    ASSERT_TRUE(start_recording(parts, good));
    EXPECT_TRUE(stop_recording(parts).has_value());
  }
}

TEST_F(RecorderFixture, ACaptureErrorAfterTheStartFailsStopAndCancel) {
  FakeAudioInput input(mic({half_scale()}));
  // The second round also shows that the error of the first does not block a new start.
  for (bool stop : {true, false}) {
    ASSERT_TRUE(start_recording(parts, input));
    set_capture_error(***active.lock(), "Audio thread panicked: lost");
    auto error = stop ? stop_recording(parts).error() : cancel_recording(parts).error();
    EXPECT_EQ(error, "Audio thread panicked: lost");
    EXPECT_TRUE(idle());
  }
}

TEST_F(RecorderFixture, AStreamErrorIsOnlyPrinted) {
  FakeDeviceScript script = mic({half_scale()});
  // The fake reports this after its buffers, so the audio has already been delivered when the
  // error arrives and the stop still returns a recording.
  script.stream_error = "device unplugged";
  FakeAudioInput input(script);
  ASSERT_TRUE(start_recording(parts, input));
  EXPECT_TRUE(stop_recording(parts).has_value());
  take_out();
  EXPECT_EQ(err, "[Audio] Stream error: device unplugged\n");
}

TEST_F(RecorderFixture, AFailingMicrophoneFailsTheStartAndAFollowingStartWorks) {
  FakeDeviceScript none;
  none.present = false;
  FakeAudioInput missing(none);
  EXPECT_EQ(start_recording(parts, missing).error(), "No input device available");
  EXPECT_TRUE(idle());
  FakeAudioInput input(mic({half_scale()}));
  ASSERT_TRUE(start_recording(parts, input));
  EXPECT_TRUE(stop_recording(parts).has_value());
}

TEST_F(RecorderFixture, CancelPrintsTheDeviceAndDropsTheRecording) {
  FakeAudioInput input(mic({half_scale()}));
  EXPECT_EQ(cancel_recording(parts).error(), "Not recording");
  ASSERT_TRUE(start_recording(parts, input));
  **started_at.lock() = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
  take_out();
  EXPECT_TRUE(cancel_recording(parts).has_value());
  EXPECT_EQ(take_out(),
            "[Audio] Recording stopped\n"
            "[Audio] Recording cancelled after 1 seconds (device=\"Fake Microphone\", format=I16, rate=16000 Hz, "
            "channels=1)\n");
  EXPECT_TRUE(idle());
  EXPECT_EQ(input.live_streams(), 0);
  EXPECT_EQ(stop_recording(parts).error(), "Not recording");
}

// With hold_open set, the capture thread waits in default_device() until the 50 ms limit has run
// out. start_recording() then returns an error while that thread still uses the input. After
// release() the thread opens its stream late, and the test goes on once that stream has started
// and been destroyed.
TEST_F(RecorderFixture, AStartThatTimesOutStillClosesALateStream) {
  FakeDeviceScript script = mic({half_scale()});
  script.hold_open = true;
  // Left alive for the abandoned capture thread, and reachable, so no leak is reported.
  static auto* const abandoned = new std::vector<FakeAudioInput*>;
  auto* input = abandoned->emplace_back(new FakeAudioInput(script));
  auto started = start_recording(parts, *input, RecorderTimeouts{std::chrono::milliseconds(50)});
  const std::string text =
      "Audio initialization timed out after 0.05 seconds. Check microphone permissions and audio drivers.";
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), text);
  EXPECT_TRUE(idle());
  input->release();
  input->wait_for_streams_closed();  // hangs when nobody can stop the late stream
  take_out();
  // Searched for instead of compared whole, so further lines on the error stream do not matter.
  EXPECT_NE(err.find("[Audio] " + text + "\n"), std::string::npos);
}

TEST(RecorderTimeout, TheDefaultLimitIsFiveSeconds) {
  EXPECT_EQ(RecorderTimeouts{}.start, std::chrono::seconds(5));
}
