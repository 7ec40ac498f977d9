#pragma once
#include "main/command.h"

class AudioInput;

// The native microphone recorder, on the system's default input device.
void register_audio_commands(CommandTable& table);
// The same commands over a given input, which must outlive every recording.
void register_audio_commands(CommandTable& table, AudioInput& input);
