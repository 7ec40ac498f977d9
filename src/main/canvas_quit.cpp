#include "main/canvas_quit.h"

#include "core/task_pool.h"
#include "main/app_state.h"
#include "main/main_window.h"
#include "main/shutdown.h"
#include "platform/host.h"

namespace {

void post_exit(AppState& state, Host& host) {
  host.post_to_main([&state, &host] { shutdown_and_exit(state, host); });
}

}  // namespace

void set_canvas_save_pending(AppState& state, bool pending) {
  if (auto held = state.canvas_quit.lock()) (*held)->save_pending = pending;
}

void canvas_quit_ready(AppState& state, Host& host) {
  std::optional<OneShot<CanvasQuitAnswer>::Sender> answer;
  bool answered_question = false;
  if (auto held = state.canvas_quit.lock()) {
    answer = std::move((*held)->answer);
    (*held)->answer.reset();
    answered_question = (*held)->quitting && (*held)->asking;
    (*held)->asking = false;
  }
  if (answer) (void)answer->send(CanvasQuitAnswer::ready);
  // No waiter is left while the user is asked: the answer itself quits.
  else if (answered_question) post_exit(state, host);
}

bool canvas_quit_asking(AppState& state, Host& host) {
  {
    auto held = state.canvas_quit.lock();
    if (!held || !(*held)->quitting || !(*held)->answer) return false;
    if (!(*held)->answer->send(CanvasQuitAnswer::asking)) return false;
    (*held)->answer.reset();
    (*held)->asking = true;
  }
  show_main_window(host);
  return true;
}

void canvas_quit_cancelled(AppState& state) {
  auto held = state.canvas_quit.lock();
  if (!held || !(*held)->quitting) return;
  if ((*held)->answer && !(*held)->answer->send(CanvasQuitAnswer::cancelled)) return;  // already quitting
  (*held)->answer.reset();
  (*held)->asking = false;
  (*held)->quitting = false;
}

void quit_after_canvas_save(AppState& state, Host& host, std::chrono::milliseconds limit) {
  OneShot<CanvasQuitAnswer> answer;
  {
    auto held = state.canvas_quit.lock();
    // An unusable part must not keep the program from quitting.
    if (!held || (!(*held)->save_pending && !(*held)->quitting)) {
      shutdown_and_exit(state, host);
      return;
    }
    if ((*held)->quitting && !(*held)->asking) return;
    (*held)->quitting = true;
    (*held)->asking = false;
    (*held)->answer = answer.sender();
  }
  host.emit(canvas_quit_requested_event, Json(nullptr));
  // The wait runs off the main thread, so the canvas's save (which needs it) can finish.
  blocking_pool().spawn([&state, &host, answer = std::move(answer), limit]() mutable {
    auto got = answer.wait_for(limit);
    // Asking: the user's answer quits or cancels. Cancelled: the program stays.
    if (got.outcome == OneShotOutcome::value && got.value != CanvasQuitAnswer::ready) return;
    post_exit(state, host);
  });
}
