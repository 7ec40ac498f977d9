#pragma once
// Quitting with an open canvas: a canvas whose changes save by themselves reports that it has some
// pending; a quit then asks it to finish its save and waits for its answer, within a limit.
#include <chrono>
#include <optional>

#include "core/oneshot.h"

struct AppState;
class Host;

inline constexpr const char* canvas_quit_requested_event = "canvas-quit-requested";
inline constexpr std::chrono::milliseconds canvas_quit_wait_limit{8000};

struct CanvasQuitState {
  bool save_pending = false;
  bool quitting = false;
  std::optional<OneShot<bool>::Sender> ready;  // answered by the canvas once its save is done
};

// The front end's report: an open canvas has (or no longer has) changes that it saves before a quit.
void set_canvas_save_pending(AppState& state, bool pending);

// The canvas finished its save (or gave up): the waiting quit goes on.
void canvas_quit_ready(AppState& state);

// Quits at once when no canvas waits to save; otherwise asks the canvas, and quits on the main thread
// when it answers or the limit has passed. A second request while waiting changes nothing.
void quit_after_canvas_save(AppState& state, Host& host, std::chrono::milliseconds limit = canvas_quit_wait_limit);
