/*
 * Opens the real default microphone through PortAudio and cancels at once, which checks that
 * starting and closing work without judging the captured sound; a machine with no input device
 * skips the test.
 */
#include "audio/portaudio_input.h"

#include <gtest/gtest.h>

#include "audio/recorder.h"

TEST(PortAudioInput, OpensAndClosesTheDefaultMicrophone) {
  PortAudioInput input;
  if (!input.default_device()) GTEST_SKIP() << "PortAudio reports no default input device on this machine";
  Guarded<std::shared_ptr<RecorderShared>> active;
  Guarded<std::optional<std::thread>> thread;
  Guarded<std::optional<std::chrono::steady_clock::time_point>> started_at;
  RecorderParts parts{active, thread, started_at};
  Status started = start_recording(parts, input);
  ASSERT_TRUE(started) << started.error();
  Status cancelled = cancel_recording(parts);
  EXPECT_TRUE(cancelled) << cancelled.error();
}
