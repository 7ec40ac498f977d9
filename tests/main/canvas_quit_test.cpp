/*
 * Covers the handshake between a quit request and a canvas that may still have to save. A quit
 * with a save pending emits an event and waits on the blocking pool for an answer or a time limit;
 * the exit itself is then posted to the main thread. The tests play the front end by calling
 * canvas_quit_ready, canvas_quit_asking and canvas_quit_cancelled, and read the outcome from the
 * fake host's exit code and events.
 */
#include "main/canvas_quit.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/task_pool.h"
#include "main/app_state.h"
#include "main/setup.h"
#include "main/window_events.h"
#include "platform/fake/fake_host.h"

namespace {

using namespace std::chrono_literals;

struct CanvasQuitFixture {
  CanvasQuitFixture() : state(Database::open_memory().value(), std::nullopt) { host.windows["main"] = {}; }
  // The waiting quit runs on the blocking pool; its exit is posted to the main thread.
  void settle() {
    // The order matters: the waiting job posts the exit, so it has to finish before the posted
    // work is run.
    blocking_pool().drain();
    host.run_posted();
  }
  AppState state;
  FakeHost host;
};

// Taking the events empties the host's list, so each call counts only the requests made since the
// previous call.
size_t quit_requests(FakeHost& host) {
  size_t n = 0;
  for (const auto& event : host.take_events()) n += event.name == canvas_quit_requested_event;
  return n;
}

}  // namespace

TEST(CanvasQuit, QuitsAtOnceWhenNoCanvasWaitsToSave) {
  CanvasQuitFixture f;
  set_canvas_save_pending(f.state, true);
  set_canvas_save_pending(f.state, false);
  quit_after_canvas_save(f.state, f.host, 10s);
  // There is no settle before this check, so the exit must happen within the call itself.
  EXPECT_EQ(f.host.exit_code, 0);
  EXPECT_EQ(quit_requests(f.host), 0u);
}

TEST(CanvasQuit, WaitsForTheCanvasToAnswerThenQuitsOnTheMainThread) {
  CanvasQuitFixture f;
  set_canvas_save_pending(f.state, true);
  EXPECT_TRUE(handle_close_requested(f.state, f.host, "main"));
  EXPECT_EQ(quit_requests(f.host), 1u);
  EXPECT_FALSE(f.host.exit_code.has_value());
  // A second request (the tray's Quit) while waiting asks nothing more.
  detail::handle_tray_menu_event(f.state, f.host, "quit");
  EXPECT_EQ(quit_requests(f.host), 0u);
  canvas_quit_ready(f.state, f.host);
  f.settle();
  EXPECT_EQ(f.host.exit_code, 0);
}

TEST(CanvasQuit, AnUnansweredWaitEndsAtItsLimit) {
  CanvasQuitFixture f;
  set_canvas_save_pending(f.state, true);
  auto start = std::chrono::steady_clock::now();
  quit_after_canvas_save(f.state, f.host, 50ms);
  f.settle();
  EXPECT_EQ(f.host.exit_code, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(CanvasQuit, WhileTheUserIsAskedNoLimitRunsAndTheAnswerQuitsOrCancels) {
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit" : "cancel");
    CanvasQuitFixture f;
    set_canvas_save_pending(f.state, true);
    (void)f.host.window_hide("main");
    quit_after_canvas_save(f.state, f.host, 20ms);
    EXPECT_EQ(quit_requests(f.host), 1u);
    EXPECT_TRUE(canvas_quit_asking(f.state, f.host));
    EXPECT_TRUE(f.host.windows["main"].visible) << "the question shows in the main window";
    // Three times the 20ms limit, so a limit that was still running would have expired by now.
    std::this_thread::sleep_for(60ms);
    f.settle();
    EXPECT_FALSE(f.host.exit_code.has_value()) << "the limit passed while the user was asked";
    if (quit) canvas_quit_ready(f.state, f.host);
    else canvas_quit_cancelled(f.state);
    f.settle();
    EXPECT_EQ(f.host.exit_code.has_value(), quit);
    if (quit) continue;
    // Cancelled: a stale answer changes nothing, and the next quit asks again.
    canvas_quit_ready(f.state, f.host);
    f.settle();
    EXPECT_FALSE(f.host.exit_code.has_value());
    quit_after_canvas_save(f.state, f.host, 20ms);
    EXPECT_EQ(quit_requests(f.host), 1u);
    canvas_quit_ready(f.state, f.host);
    f.settle();
    EXPECT_EQ(f.host.exit_code, 0);
  }
}

TEST(CanvasQuit, AQuitRequestWhileTheUserIsAskedAsksAgainUnderTheLimit) {
  // A front end that stopped answering (its page went away) still lets the program quit.
  CanvasQuitFixture f;
  set_canvas_save_pending(f.state, true);
  quit_after_canvas_save(f.state, f.host, 20ms);
  ASSERT_TRUE(canvas_quit_asking(f.state, f.host));
  (void)quit_requests(f.host);
  // The question is still open, yet this request starts a new wait whose limit does run, so no
  // answer is needed for the exit.
  quit_after_canvas_save(f.state, f.host, 20ms);
  EXPECT_EQ(quit_requests(f.host), 1u);
  f.settle();
  EXPECT_EQ(f.host.exit_code, 0);
}

TEST(CanvasQuit, AnAnswerAfterTheLimitIsTooLate) {
  CanvasQuitFixture f;
  set_canvas_save_pending(f.state, true);
  quit_after_canvas_save(f.state, f.host, 1ms);
  // Only the pool is drained, so the limit has passed and the exit is posted but has not run yet.
  // The late answers below fall into that gap and must not stop it.
  blocking_pool().drain();
  EXPECT_FALSE(canvas_quit_asking(f.state, f.host));
  canvas_quit_cancelled(f.state);
  f.host.run_posted();
  EXPECT_EQ(f.host.exit_code, 0);
}

TEST(CanvasQuit, TheMainWindowsCloseButtonQuitsOnlyWithoutATrayHost) {
  struct Case {
    bool tray_host;
    const char* label;
    bool quits;
  };
  // Only the main window without a tray host may quit. With a tray host, or for another window, no
  // request goes out.
  for (Case c : {Case{false, "main", true}, Case{true, "main", false}, Case{false, "capture", false}}) {
    SCOPED_TRACE(std::string(c.label) + (c.tray_host ? " with a tray host" : " without a tray host"));
    CanvasQuitFixture f;
    f.host.tray_host = c.tray_host;
    // A canvas still saving is waited for first, as for the tray's Quit.
    set_canvas_save_pending(f.state, true);
    EXPECT_EQ(handle_hide_requested(f.state, f.host, c.label), c.quits);
    EXPECT_EQ(quit_requests(f.host), c.quits ? 1u : 0u);
    EXPECT_FALSE(f.host.exit_code.has_value());
    // Where no quit is waiting, this answer must have no effect, and the exit code stays empty.
    canvas_quit_ready(f.state, f.host);
    f.settle();
    EXPECT_EQ(f.host.exit_code.has_value(), c.quits);
  }
}
