/*
 * Builds a whole runtime for one test, drives it and reads back what it left behind. The
 * constructor sets up the environment and then gives the app the fixture's own guarded maps, so a
 * test and the runtime's threads look at the same sessions, queued runs and run index. A run goes
 * in through run_to_end, which polls the stored status and that index. The readers below take
 * their answers from the database or from the events the host recorded. A test calls sign_in
 * before its first run, because a start without an account is refused.
 */
#include "workbench/runtime/runtime_fixture.h"

#include <gtest/gtest.h>

#include "workbench/runtime/codex_account.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/runtime/workbench_session.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/support/git_repo.h"

using namespace std::chrono_literals;

RuntimeTimings fast_timings() {
  RuntimeTimings t;
  t.request_timeout = 10s;
  t.stop_wait = 5s;
  t.stop_poll = 20ms;
  t.exit_watch_tick = 50ms;
  t.flush_tick = 20ms;
  t.text_flush_interval = 30ms;
  t.persist_interval = 100ms;
  t.output_flush_interval = 40ms;
  t.watchdog_tick = 50ms;
  t.stall_after = 600ms;
  t.silence_limit = 1500ms;
  t.after_item_limit = 1500ms;
  t.reaper_tick = 50ms;
  // Ten minutes keeps the idle reaper out of ordinary tests although it ticks every 50 ms; the
  // reaper's own test lowers this to 300 ms.
  t.idle_limit = 600s;
  return t;
}

// Members are built in the order the header declares them, so the temporary folder exists before
// its path is used and CODEX_HOME is set before the fake server is made.
RuntimeFixture::RuntimeFixture(const Json& script)
    : codex_home_("CODEX_HOME", (work / "codex-home").string()), fake_(script, codex_target_triple()) {
  isolate_git_environment();
  std::filesystem::create_directories(work / "codex-home");
  RuntimeSettings settings;
  settings.timings = fast_timings();
  settings.codex = CodexInstall{fake_.resource_dir(), std::nullopt};
  settings.trusted_auth_domains = {"chatgpt.com", "openai.com"};
  settings.stall_log_dir = work / "logs";
  // The app is declared last and so destroyed first, while the maps, the database and the fake it
  // works with still exist.
  app_ = std::unique_ptr<WorkbenchApp>(new WorkbenchApp{host, db_.shared(), sessions, queued_runs, run_index,
                                                        codex_account, codex_login, std::move(settings)});
}

RuntimeFixture::~RuntimeFixture() {
  (void)shutdown_workbench_sessions(*app_, app_closing_reason);
  std::shared_ptr<WorkbenchLoginSession> login;
  // The login is swapped out under the lock, which ends with this statement, so the server is
  // stopped without holding it.
  if (auto held = codex_login.lock()) login = std::exchange(**held, nullptr);
  if (login) stop_account_server(*app_, *login);
  // Waits up to 20 s, since the members those threads use are destroyed next. A thread that stays
  // fails the test by name instead of hanging it.
  if (!app_->threads->wait_idle(20s)) {
    std::string names;
    for (const std::string& name : app_->threads->live_names()) names += " [" + name + "]";
    ADD_FAILURE() << "runtime threads still running:" << names;
  }
}

Workbench RuntimeFixture::add_workbench(const std::string& name) {
  auto folder = work / name;
  std::filesystem::create_directories(folder);
  init_repo(folder);
  write_file(folder / "README.md", "hello\n");
  commit_all(folder, "initial");
  // A second Workbench in one test needs a different name, or both would share a folder.
  return linked_workbench(db_.guarded(), db_.add_idea(), folder);
}

std::filesystem::path RuntimeFixture::folder_of(const Workbench& workbench) const {
  return workbench.workspace.locator.path;
}

void RuntimeFixture::sign_in() {
  CodexAccountStatus status;
  status.signed_in = true;
  status.email = "user@example.com";
  // A failed assertion leaves just this method; the calling test goes on.
  ASSERT_TRUE(publish_codex_account(*app_, status, false));
}

std::string RuntimeFixture::run_to_end(const Workbench& workbench, const std::string& content,
                                       const std::string& access_mode) {
  auto started = begin_workbench_run(*app_, {.workbench_id = workbench.id, .content = content, .access_mode = access_mode});
  EXPECT_TRUE(started) << started.error();
  // A refused start is already recorded as a failure; the empty id then reads as a run with no
  // status and no summary.
  if (!started) return {};
  EXPECT_TRUE(wait_run_final(started->run.id)) << "status " << run_status(started->run.id);
  return started->run.id;
}

bool RuntimeFixture::wait_run_final(const std::string& run_id, std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        std::string status = run_status(run_id);
        // An empty status, from a run that could not be loaded, also keeps the wait going.
        if (status != "completed" && status != "failed" && status != "interrupted") return false;
        // The run counts as ended once the runtime has let go of it.
        auto held = run_index.lock();
        return held && !(*held)->contains(run_id);
      },
      limit);
}

std::string RuntimeFixture::run_status(const std::string& run_id) {
  auto run = load_workbench_run(db_.guarded(), run_id);
  return run ? run->status : "";
}

std::string RuntimeFixture::run_summary(const std::string& run_id) {
  auto run = load_workbench_run(db_.guarded(), run_id);
  return run && run->summary ? *run->summary : "";
}

std::vector<std::string> RuntimeFixture::run_event_types(const std::string& run_id) {
  std::vector<std::string> out;
  if (auto events = list_run_events(db_.guarded(), run_id))
    for (const auto& event : *events) out.push_back(event.event_type);
  return out;
}

Json RuntimeFixture::message_metadata(const std::string& message_id) {
  auto message = load_workbench_message(db_.guarded(), message_id);
  // A missing message and missing metadata both give null, while unparsable text gives a discarded
  // value instead of an exception.
  if (!message || !message->metadata) return nullptr;
  return Json::parse(*message->metadata, nullptr, false);
}

std::string RuntimeFixture::message_content(const std::string& message_id) {
  auto message = load_workbench_message(db_.guarded(), message_id);
  return message ? message->content : "";
}

std::vector<Json> RuntimeFixture::events(const std::string& name) {
  std::vector<Json> out;
  for (const auto& event : host.events_snapshot())
    if (event.name == name) out.push_back(event.payload);
  return out;
}

std::shared_ptr<WorkbenchSession> RuntimeFixture::session_of(const Workbench& workbench) {
  // A lookup that gives no value becomes a null pointer, so tests can compare with nullptr.
  return session_for_workspace(*app_, workbench.id).value_or(nullptr);
}

Json started_turn() { return notify("turn/started", {{"turn", {{"id", "turn-1"}}}}); }
Json completed_turn() { return notify("turn/completed", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}); }

Json turn_script(const Json& turn, const Json& extra) {
  Json turn_start = Json::array({reply({{"turn", {{"id", "turn-1"}}}}),
                                 notify("turn/started", {{"turn", {{"id", "turn-1"}}}})});
  for (const Json& action : turn) turn_start.push_back(action);
  Json on = {{"initialize", Json::array({reply(Json::object())})},
             {"thread/start", Json::array({reply({{"thread", {{"id", "thr-1"}}}})})},
             {"turn/start", turn_start}};
  // A rule in extra replaces the one of the same name whole: an extra turn/start drops the reply,
  // turn/started and the actions in turn.
  for (auto it = extra.begin(); it != extra.end(); ++it) on[it.key()] = it.value();
  return Json{{"on", on}};
}
