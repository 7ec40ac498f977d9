/*
 * Drives the recorder commands through a command table, without a front end or a real microphone.
 * A helper finds a command by name and runs its body against a shared application state and a fake
 * host, so one test can follow a recording across several calls.
 */
#include "main/bindings/audio_bindings.h"

#include <gtest/gtest.h>

#include "audio/fake_audio_input.h"
#include "audio/recorder_shared.h"
#include "main/app_state.h"
#include "platform/fake/fake_host.h"

namespace {

Result<Json> call(const CommandTable& table, const std::string& name, AppState& state, FakeHost& host) {
  for (const Command& command : table) {
    if (command.name != name) continue;
    // The expectation does not stop the helper, so a command with a wrong mode is reported and
    // still runs.
    EXPECT_EQ(command.mode, CommandMode::main_thread);
    CommandArgs args{Json::object()};
    CommandContext context{state, host};
    return command.body(ArgReader(name, args), context);
  }
  // A misspelt or unregistered name comes back as an error, which the callers' checks then show.
  return fail("no command " + name);
}

}  // namespace

TEST(AudioCommands, RegistersTheThreeRecorderCommands) {
  CommandTable table;
  register_audio_commands(table);
  std::vector<std::string> names;
  for (const Command& command : table) names.push_back(command.name);
  // Compares whole vectors, so an extra command or another order fails too.
  EXPECT_EQ(names, (std::vector<std::string>{"start_recording", "stop_recording", "cancel_recording"}));
}

TEST(AudioCommands, RecordStopAndCancelThroughTheApplicationState) {
  FakeDeviceScript script;
  script.default_config = StreamConfig{SampleFormat::F32, 2, 48000};
  // 2 channels times 2880 frames is 5760 interleaved samples; mixed down to mono, 2880 remain, the
  // sampleCount expected below.
  script.buffers = {std::vector<float>(2 * 960 * 3, 0.25f)};
  // Declared before the table and the state, so it is destroyed after both.
  FakeAudioInput input(script);
  CommandTable table;
  register_audio_commands(table, input);
  AppState state(Database::open_memory().value(), std::nullopt);
  FakeHost host;
  testing::internal::CaptureStdout();

  // Stopping before any start must fail without spoiling the state, as the next call starts a
  // recording on it.
  EXPECT_EQ(call(table, "stop_recording", state, host).error(), "Not recording");
  EXPECT_TRUE(call(table, "start_recording", state, host).value().is_null());
  Json result = call(table, "stop_recording", state, host).value();
  std::vector<std::string> keys;
  for (auto& [key, value] : result["diagnostics"].items()) keys.push_back(key);
  // The names are compared in sequence, so the order of the keys in the reply is checked as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"deviceName", "sampleFormat", "sampleRate", "channels", "sampleCount",
                                            "peakAmplitude", "rmsAmplitude", "normalized", "normalizationScale"}));
  EXPECT_EQ(result["diagnostics"]["sampleFormat"], "F32");
  EXPECT_EQ(result["diagnostics"]["sampleCount"], 2880);

  // A second start shows that the stop above released the recorder. The last cancel fails because
  // the one before it already ended the recording.
  EXPECT_TRUE(call(table, "start_recording", state, host).value().is_null());
  EXPECT_TRUE(call(table, "cancel_recording", state, host).value().is_null());
  EXPECT_EQ(call(table, "cancel_recording", state, host).error(), "Not recording");
  testing::internal::GetCapturedStdout();
}
