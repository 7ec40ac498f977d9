#pragma once
// A Workbench runtime over a real SQLite file, the recording host, a real git folder and the fake (or
// real) Codex App Server, with every tick and limit short. The destructor stops every server and waits
// for the runtime's threads.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/fake/fake_host.h"
#include "support/fake_codex.h"
#include "support/temp_dir.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"
#include "workbench/store/workbench_record.h"
#include "workbench/support/workbench_db.h"

// Fast timings: ticks of 20-50 ms; requests wait 10 s (a loaded machine starts node slowly).
[[nodiscard]] RuntimeTimings fast_timings();

class RuntimeFixture {
 public:
  explicit RuntimeFixture(const Json& script = Json::object());
  ~RuntimeFixture();

  WorkbenchApp& app() { return *app_; }
  FakeCodex& fake() { return fake_; }
  WorkbenchDb& db() { return db_; }
  FakeHost host;

  // A Workbench of a new idea linked to a fresh folder (a git repository with one commit).
  Workbench add_workbench(const std::string& name = "repo");
  [[nodiscard]] std::filesystem::path folder_of(const Workbench& workbench) const;
  void sign_in();
  // Starts a run and waits until its run ends (completed, failed or interrupted); gives the run id.
  std::string run_to_end(const Workbench& workbench, const std::string& content,
                         const std::string& access_mode = "default");
  // Waits until the run's stored status is final.
  bool wait_run_final(const std::string& run_id, std::chrono::milliseconds limit = std::chrono::seconds(20));
  [[nodiscard]] std::string run_status(const std::string& run_id);
  [[nodiscard]] std::string run_summary(const std::string& run_id);
  [[nodiscard]] std::vector<std::string> run_event_types(const std::string& run_id);
  [[nodiscard]] Json message_metadata(const std::string& message_id);
  [[nodiscard]] std::string message_content(const std::string& message_id);
  // The events of that name sent so far.
  [[nodiscard]] std::vector<Json> events(const std::string& name);
  [[nodiscard]] std::shared_ptr<WorkbenchSession> session_of(const Workbench& workbench);

  Guarded<WorkbenchSessionMap> sessions;
  Guarded<QueuedRunMap> queued_runs;
  Guarded<RunIndexMap> run_index;
  Guarded<CodexAccountStatus> codex_account;
  Guarded<std::shared_ptr<WorkbenchLoginSession>> codex_login;
  TempDir work;

 private:
  WorkbenchDb db_;
  ScopedEnv codex_home_;
  FakeCodex fake_;
  std::unique_ptr<WorkbenchApp> app_;
};

// Script pieces (reply and notify are in support/fake_codex.h): turn-1 starting and completing.
[[nodiscard]] Json started_turn();
[[nodiscard]] Json completed_turn();
// A server that answers initialize, thread/start ("thr-1") and turn/start ("turn-1") and then plays
// `turn` (after turn/started); `extra` adds rules.
[[nodiscard]] Json turn_script(const Json& turn, const Json& extra = Json::object());
