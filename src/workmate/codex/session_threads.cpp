/*
 * Starts and counts background threads, and supplies two loops that follow a session's child
 * process: one forwards its stderr as events, the other polls until the child ends and then clears
 * the session away.
 */
#include "workmate/codex/session_threads.h"

#include <thread>

#include "codex/line_reader.h"
#include "codex/line_writer.h"
#include "codex/thread_counter.h"
#include "core/task_pool.h"
#include "core/unicode_text.h"

namespace {

codex::ThreadCounter& thread_count() {
  // Never destroyed: detached threads may outlive main.
  static auto* count = new std::shared_ptr<codex::ThreadCounter>(std::make_shared<codex::ThreadCounter>(
      [](const std::string& name, std::exception_ptr error) { report_uncaught(name, error); }));
  return **count;
}

}  // namespace

void start_workmate_thread(std::string name, std::function<void()> body) {
  thread_count().spawn(std::move(name), std::move(body));
}

bool wait_for_workmate_threads(std::chrono::milliseconds limit) { return thread_count().wait_idle(limit); }

void workmate_stderr_reader(Host& host, SharedWorkmateSession session, int fd) {
  codex::read_lines(OwnedFd(fd), codex::BadUtf8::end, [&](const codex::Line& line) {
    if (!is_unicode_whitespace_only(line.text))
      emit_workmate_codex_event(host, *session, "stderr", Json{{"text", line.text}});
  });
}

void workmate_exit_watcher(WorkmateCodexState& state, Host& host, SharedWorkmateSession session) {
  for (;;) {
    auto ended = session->child.try_wait();
    // A failed poll counts as an end too, so the cleanup below runs in both cases.
    if (!ended || ended->has_value()) break;
    std::this_thread::sleep_for(session->limits.exit_poll);
  }
  // The session is removed and marked stopped before the event goes out, so whoever reacts to the
  // event does so after both steps.
  remove_workmate_session(state, session->chat_id, session.get());
  mark_workmate_session_stopped(*session);
  emit_workmate_codex_event(host, *session, "error", Json{{"message", codex_stopped_text}});
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing, and the result is
  // ignored.
  std::filesystem::remove_all(session->folder, ignored);
}
