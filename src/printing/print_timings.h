#pragma once
// The limits and delays of printing; tests pass short ones.
#include <chrono>

struct PrintTimings {
  std::chrono::milliseconds pdf_limit{30000};          // for the engine's PDF
  std::chrono::milliseconds main_thread_limit{10000};  // for a window operation handed to the main thread
  std::chrono::milliseconds dialog_delay{300};         // from the dialog's readiness to its showing
  std::chrono::milliseconds dialog_limit{20000};       // from the dialog's creation to its showing
  std::chrono::milliseconds host_cleanup{600000};      // from a print's answer to its dialog's end
};
