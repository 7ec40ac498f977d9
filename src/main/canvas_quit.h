#pragma once
// Quitting with an open canvas: a canvas whose changes save by themselves, or whose Workbench editors
// hold unsaved edits, reports that it has something pending; a quit then asks it to finish and waits for
// its answer, within a limit. While the front end shows the user a question the limit does not apply,
// and the user may cancel the quit.
#include <chrono>

#include "main/canvas_quit_state.h"

struct AppState;
class Host;

inline constexpr const char* canvas_quit_requested_event = "canvas-quit-requested";
inline constexpr std::chrono::milliseconds canvas_quit_wait_limit{8000};

// The front end's report: an open canvas has (or no longer has) something it finishes before a quit.
void set_canvas_save_pending(AppState& state, bool pending);

// The canvas finished its save (or gave up), or the user chose to quit: the quit goes on.
void canvas_quit_ready(AppState& state, Host& host);

// The front end asks the user before the quit goes on: the waiting limit stops and the main window is
// shown (a tray's Quit may come while it is hidden); true when the quit was still waiting (false: too
// late, the quit already went on).
bool canvas_quit_asking(AppState& state, Host& host);

// The user kept the program open: the quit ends without exiting.
void canvas_quit_cancelled(AppState& state);

// Quits at once when no canvas has anything pending; otherwise asks the canvas, and quits on the main
// thread when it answers or the limit has passed. A second request while waiting changes nothing; one
// while the user is being asked asks again under a new limit, so a front end that no longer answers
// cannot keep the program from quitting.
void quit_after_canvas_save(AppState& state, Host& host, std::chrono::milliseconds limit = canvas_quit_wait_limit);
