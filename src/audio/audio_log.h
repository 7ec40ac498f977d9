#pragma once
// Recorder console lines: progress on standard output, errors on standard error, each "[Audio] "-prefixed.
#include <string_view>

void audio_out(std::string_view text);
void audio_err(std::string_view text);
