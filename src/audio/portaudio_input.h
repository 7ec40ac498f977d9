#pragma once
// The microphone through PortAudio: its default host API and default input device.
#include "audio/audio_input.h"

class PortAudioInput final : public AudioInput {
 public:
  [[nodiscard]] std::string host_name() override;
  [[nodiscard]] std::unique_ptr<AudioDevice> default_device() override;
};
