#include "workmate/codex/session_threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/task_pool.h"
#include "core/unicode_text.h"
#include "workmate/codex/pipe_io.h"

namespace {

struct ThreadCount {
  std::mutex mutex;
  std::condition_variable idle;
  size_t running = 0;
};

ThreadCount& thread_count() {
  static ThreadCount* count = new ThreadCount();  // never destroyed: detached threads may outlive main
  return *count;
}

}  // namespace

void start_workmate_thread(std::string name, std::function<void()> body) {
  ThreadCount& count = thread_count();
  {
    std::lock_guard held(count.mutex);
    ++count.running;
  }
  std::thread([name = std::move(name), body = std::move(body), &count]() mutable {
    try {
      body();
    } catch (...) {
      report_uncaught(name, std::current_exception());
    }
    body = nullptr;  // drop the session's reference before the thread counts as ended
    std::lock_guard held(count.mutex);
    if (--count.running == 0) count.idle.notify_all();
  }).detach();
}

bool wait_for_workmate_threads(std::chrono::milliseconds limit) {
  ThreadCount& count = thread_count();
  std::unique_lock held(count.mutex);
  return count.idle.wait_for(held, limit, [&] { return count.running == 0; });
}

void workmate_stderr_reader(Host& host, SharedWorkmateSession session, int fd) {
  PipeLineReader reader(fd);
  while (auto line = reader.next_line()) {
    if (is_unicode_whitespace_only(*line)) continue;
    emit_workmate_codex_event(host, *session, "stderr", Json{{"text", *line}});
  }
}

void workmate_exit_watcher(WorkmateCodexState& state, Host& host, SharedWorkmateSession session) {
  for (;;) {
    auto ended = session->child.try_wait();
    if (!ended || ended->has_value()) break;
    std::this_thread::sleep_for(session->limits.exit_poll);
  }
  remove_workmate_session(state, session->chat_id, session.get());
  mark_workmate_session_stopped(*session);
  emit_workmate_codex_event(host, *session, "error", Json{{"message", codex_stopped_text}});
  std::error_code ignored;
  std::filesystem::remove_all(session->folder, ignored);
}
