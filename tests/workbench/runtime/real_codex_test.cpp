// Whole runs on the pinned Codex CLI with the loopback model peer: streaming, steps, files.changed with
// its review, undo and redo, the chat's thread and its transcript, and approvals.
#include <gtest/gtest.h>

#include "workbench/runtime/approvals.h"
#include "workbench/runtime/codex_account.h"
#include "workbench/runtime/real_codex.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/runtime_fixture.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/service/run_changes.h"
#include "workbench/store/workbench_run_store.h"

using namespace std::chrono_literals;

namespace {

// Call this before the first run, since it sets both the CLI to use and the time limits. The
// limits suit a real process, yet each stays below the 120s that the tests wait for a run, so a
// limit that strikes can end the run before the test gives up.
void use_real_codex(RuntimeFixture& f, const RealCodex& real) {
  f.app().settings.codex = real.install();
  RuntimeTimings& t = f.app().settings.timings;
  t.request_timeout = 60s;
  t.stall_after = 30s;
  t.silence_limit = 90s;
  t.after_item_limit = 90s;
}

// Gives the summary of the run's first session.started event, or "" if there is none. The tests
// use this text to tell a continued thread from a new one.
std::string session_started_summary(RuntimeFixture& f, const std::string& run_id) {
  auto events = list_run_events(f.db().guarded(), run_id).value();
  for (const auto& event : events)
    if (event.event_type == "session.started") return Json::parse(event.payload).value("summary", "");
  return "";
}

}  // namespace

TEST(RealCodexRun, EditsAFileAndItsChangesCanBeUndoneAndRedone) {
  RuntimeFixture f;
  RealCodex real;
  use_real_codex(f, real);
  f.sign_in();
  Workbench workbench = f.add_workbench();
  auto notes = f.folder_of(workbench) / "notes.txt";

  // Nobody answers approvals in this test, so the run uses "open" access.
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "[edit] add notes", .access_mode = "open"});
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(f.wait_run_final(started->run.id, 120s));
  const std::string& run_id = started->run.id;
  EXPECT_EQ(f.run_status(run_id), "completed") << f.run_summary(run_id);
  auto types = f.run_event_types(run_id);
  // The real CLI may add events of its own, so only both ends of the list are pinned and the file
  // change is searched for. The size check keeps the indexes below in range.
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(types.front(), "run.queued");
  EXPECT_EQ(types[1], "session.started");
  EXPECT_NE(std::find(types.begin(), types.end(), "fileChange.completed"), types.end());
  // The run is completed first and its changed files are recorded after that, so files.changed is
  // the last event.
  EXPECT_EQ(types[types.size() - 2], "run.completed");
  EXPECT_EQ(types.back(), "files.changed");
  EXPECT_EQ(read_file(notes), "agent notes\n");

  std::vector<Json> stream = f.events("workbench-message-stream");
  for (size_t i = 0; i < stream.size(); ++i) EXPECT_EQ(stream[i]["seq"], i + 1);
  Json metadata = f.message_metadata(started->assistant_message.id);
  EXPECT_EQ(metadata["status"], "completed");
  // The stored message stays one behind the stream: with 12 events the last has seq 12 and
  // streamSeq is 11.
  EXPECT_EQ(metadata["streamSeq"], stream.size() - 1);
  bool file_step = false;
  // How many blocks the CLI produces is not fixed, so one completed fileChange block anywhere is
  // enough.
  for (const Json& block : metadata["blocks"])
    file_step = file_step || (block.value("kind", "") == "fileChange" && block.value("status", "") == "completed");
  EXPECT_TRUE(file_step) << metadata.dump();
  EXPECT_NE(f.message_content(started->assistant_message.id).find("Done."), std::string::npos);

  auto review = workbench_get_run_review_changes(f.db().guarded(), run_id);
  ASSERT_TRUE(review) << review.error();
  EXPECT_EQ(review->at(0)["path"], "notes.txt");
  // The run created notes.txt, so undo has to remove the file, not merely empty it. Redo brings
  // back the same text.
  ASSERT_TRUE(workbench_undo_run_changes(f.db().guarded(), f.host, run_id, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(notes));
  ASSERT_TRUE(workbench_redo_run_changes(f.db().guarded(), f.host, run_id, std::nullopt));
  EXPECT_EQ(read_file(notes), "agent notes\n");

  // The chat's next run goes on in the same Codex thread.
  std::string second = f.run_to_end(workbench, "Thanks", "open");
  EXPECT_EQ(f.run_status(second), "completed");
  EXPECT_EQ(session_started_summary(f, second), "Using live Codex session.");
  // After the server is stopped, a new thread carries the chat over as a transcript.
  ASSERT_TRUE(stop_workspace_session(f.app(), workbench.id, "Run interrupted because the Workbench folder was relinked."));
  std::string third = f.run_to_end(workbench, "And now?", "open");
  EXPECT_EQ(f.run_status(third), "completed");
  EXPECT_EQ(session_started_summary(f, third), "Codex session initialized.");
  // The third run is the latest, so its request is the last in the log. The whole body is searched
  // because the place of the transcript in it does not matter here.
  auto requests = real.model_requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests.back().dump().find("Continue this Workbench chat using the prior transcript below."), std::string::npos);
}

TEST(RealCodexRun, ACommandWaitsForTheUsersAnswer) {
  RuntimeFixture f;
  RealCodex real;
  use_real_codex(f, real);
  f.sign_in();
  Workbench workbench = f.add_workbench();
  auto written = f.folder_of(workbench) / "shell.txt";
  // Both answers go through the same chat, one run after the other.
  for (const char* decision : {"approve", "deny"}) {
    SCOPED_TRACE(decision);
    // Without this, the file written in the "approve" pass would still be there in the "deny" pass
    // and fail its last check.
    std::filesystem::remove(written);
    auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "[shell] write it", .access_mode = "default"});
    ASSERT_TRUE(started) << started.error();
    std::shared_ptr<WorkbenchSession> session;
    // The session may not exist yet and the approvals may not be readable; both count as "not
    // yet". The pointer kept by the last poll is the one used to answer below.
    ASSERT_TRUE(wait_until([&] {
      session = f.session_of(workbench);
      return session && !pending_approvals(*session).value_or(std::vector<WorkbenchApproval>{}).empty();
    }, 120s)) << f.run_status(started->run.id) << " " << f.run_summary(started->run.id);
    // The run's status and the announcement follow the queueing.
    auto announced = [&] {
      // Matching the message id keeps an announcement from the first pass from satisfying the
      // second.
      for (const Json& event : f.events("workbench-message-stream"))
        if (event["eventType"] == "approval_queue_updated" && event["messageId"] == started->assistant_message.id) return true;
      return false;
    };
    EXPECT_TRUE(wait_until([&] { return f.run_status(started->run.id) == "awaiting_approval"; })) << f.run_status(started->run.id);
    EXPECT_TRUE(wait_until(announced));
    // Answering takes two steps: the approval is first taken out of the session's queue, then the
    // decision for it is sent to the server.
    auto approval = take_oldest_approval(*session, started->run.id);
    ASSERT_TRUE(approval) << approval.error();
    EXPECT_EQ(approval->approval.method, "item/commandExecution/requestApproval");
    ASSERT_TRUE(send_approval_decision(*session, approval->approval, decision));
    ASSERT_TRUE(f.wait_run_final(started->run.id, 120s));
    EXPECT_EQ(f.run_status(started->run.id), "completed") << f.run_summary(started->run.id);
    // A denied command does not fail the run: both passes end as "completed", and only the file on
    // disk shows which answer was given.
    EXPECT_EQ(std::filesystem::exists(written), std::string(decision) == "approve");
  }
}

// Neither a sign-in through the fixture nor a workbench is needed to read the account.
TEST(RealCodexRun, TheAccountIsReadThroughAShortLivedServer) {
  RuntimeFixture f;
  RealCodex real;
  use_real_codex(f, real);
  auto read = read_codex_account(f.app());
  ASSERT_TRUE(read) << read.error();
  // With the loopback provider the CLI asks for no OpenAI sign-in of its own.
  EXPECT_FALSE(read->requires_openai_auth);
  // Reading the account is a plain query and must not announce an account change.
  EXPECT_TRUE(f.events("workbench-codex-account-updated").empty());
}
