/*
 * Builds each line whole, then writes it in one insertion and flushes at once.
 */
#include "audio/audio_log.h"

#include <iostream>
#include <string>

void audio_out(std::string_view text) {
  std::cout << (std::string("[Audio] ") + std::string(text) + "\n") << std::flush;
}

void audio_err(std::string_view text) {
  std::cerr << (std::string("[Audio] ") + std::string(text) + "\n") << std::flush;
}
