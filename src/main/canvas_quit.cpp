#include "main/canvas_quit.h"

#include "core/task_pool.h"
#include "main/app_state.h"
#include "main/window_events.h"
#include "platform/host.h"

void set_canvas_save_pending(AppState& state, bool pending) {
  if (auto held = state.canvas_quit.lock()) (*held)->save_pending = pending;
}

void canvas_quit_ready(AppState& state) {
  std::optional<OneShot<bool>::Sender> ready;
  if (auto held = state.canvas_quit.lock()) ready = std::move((*held)->ready);
  if (ready) (void)ready->send(true);
}

void quit_after_canvas_save(AppState& state, Host& host, std::chrono::milliseconds limit) {
  OneShot<bool> answer;
  {
    auto held = state.canvas_quit.lock();
    // An unusable part must not keep the program from quitting.
    if (!held || !(*held)->save_pending) {
      if (held && (*held)->quitting) return;
      shutdown_and_exit(state, host);
      return;
    }
    if ((*held)->quitting) return;
    (*held)->quitting = true;
    (*held)->ready = answer.sender();
  }
  host.emit(canvas_quit_requested_event, Json(nullptr));
  // The wait runs off the main thread, so the canvas's save (which needs it) can finish.
  blocking_pool().spawn([&state, &host, answer = std::move(answer), limit]() mutable {
    (void)answer.wait_for(limit);
    host.post_to_main([&state, &host] { shutdown_and_exit(state, host); });
  });
}
