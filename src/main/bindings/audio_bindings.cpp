/*
 * Connects the three recording commands to the recorder's functions, handing each the same three
 * guarded parts of AppState. That shared state is how a stop or cancel finds the recording an
 * earlier start set up.
 */
#include "main/bindings/audio_bindings.h"

#include "audio/portaudio_input.h"
#include "audio/recorder.h"
#include "main/app_state.h"
#include "main/bindings/command_results.h"

namespace {

RecorderParts recorder_parts(AppState& state) {
  return {state.active_recording, state.recording_thread, state.recording_started_at};
}

}  // namespace

void register_audio_commands(CommandTable& table) {
  // Lives for the whole run: a capture thread may outlast the start that gave up on it.
  static PortAudioInput input;
  register_audio_commands(table, input);
}

void register_audio_commands(CommandTable& table, AudioInput& input) {
  table.push_back({"start_recording", CommandMode::main_thread,
                   [&input](const ArgReader&, CommandContext& c) -> Result<Json> {
                     return done(start_recording(recorder_parts(c.state), input));
                   }});
  table.push_back({"stop_recording", CommandMode::main_thread,
                   [](const ArgReader&, CommandContext& c) -> Result<Json> {
                     // Stopping is the one command here that answers with data; a failed stop
                     // returns its error before the conversion.
                     return to_json(TRY(stop_recording(recorder_parts(c.state))));
                   }});
  table.push_back({"cancel_recording", CommandMode::main_thread,
                   [](const ArgReader&, CommandContext& c) -> Result<Json> {
                     return done(cancel_recording(recorder_parts(c.state)));
                   }});
}
