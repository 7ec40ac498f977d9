#pragma once
// Where a quit with an open canvas stands, as the application state holds it; main/canvas_quit.h moves it on.
#include <optional>

#include "core/oneshot.h"

enum class CanvasQuitAnswer { ready, asking, cancelled };

struct CanvasQuitState {
  bool save_pending = false;
  bool quitting = false;
  bool asking = false;  // the front end shows the user whether to quit; no limit runs
  std::optional<OneShot<CanvasQuitAnswer>::Sender> answer;  // the waiting quit's channel
};
