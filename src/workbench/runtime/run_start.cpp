/*
 * Starting a run goes from checks to a reservation, then to stored messages and a run row, and
 * ends with a spawned thread that carries the request. The reservation holds the Workbench's place
 * in the queued runs until the run has an id; from then on the registry entry does. One cancel
 * flag is shared by the reservation, that entry and the thread's request. Each early return before
 * the exchange gives the place back through the reservation's destructor, while a failure after it
 * has to be undone by hand.
 */
#include "workbench/runtime/run_start.h"

#include <algorithm>

#include "core/uuid.h"
#include "workbench/events/run_event_log.h"
#include "workbench/events/workbench_events.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/run_registry.h"
#include "workbench/runtime/run_thread.h"
#include "workbench/runtime/step_blocks.h"
#include "workbench/runtime/workbench_session.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/workspace_paths.h"

namespace {

struct ModelEfforts {
  // The exact name a request must carry to pick this row.
  const char* model;
  std::vector<std::string> efforts;
  // Taken when the wanted effort is not in `efforts`, so it has to be one of them.
  const char* fallback;
};

// The order matters at the front: `normalize_run_settings` uses the first row for a model it does
// not find.
const std::vector<ModelEfforts>& model_table() {
  static const std::vector<ModelEfforts> table = {
      {"gpt-5.5", {"none", "low", "medium", "high", "xhigh"}, "none"},
      {"gpt-5.4", {"none", "low", "medium", "high", "xhigh"}, "none"},
      {"gpt-5.5-pro", {"none", "low", "medium", "high", "xhigh"}, "none"},
      {"gpt-5.3-codex", {"low", "medium", "high", "xhigh"}, "medium"},
      {"gpt-5.2-codex", {"low", "medium", "high", "xhigh"}, "medium"},
      {"gpt-5.1-codex-max", {"none", "low", "medium", "high"}, "none"},
      {"gpt-5.1-codex", {"none", "low", "medium", "high"}, "none"},
      {"gpt-5.1-codex-mini", {"none", "low", "medium", "high"}, "none"},
      {"gpt-5-codex", {"minimal", "low", "medium", "high"}, "minimal"},
  };
  return table;
}

// Takes JSON instead of a string because the run id is null until the run row exists. The same
// three keys are written both times, so the second write replaces the first.
SortedJson queued_metadata(const SortedJson& run_id) {
  return {{"runId", run_id}, {"status", "queued"}, {"summary", run_starting_summary}};
}

// The Workbench's place in the queued runs, taken before anything is stored so that two starts of one
// Workbench cannot both pass; it becomes the run's entry once the run exists, or goes on failure.
class RunReservation {
 public:
  RunReservation(WorkbenchApp& app, std::string key, std::shared_ptr<std::atomic<bool>> flag)
      : app_(app), key_(std::move(key)), flag_(std::move(flag)) {}
  // An empty key means that `become` has handed the place over and nothing is left to remove. A
  // failed lock is passed over, since a destructor has no way to return the error.
  ~RunReservation() {
    if (!key_.empty()) {
      if (auto held = app_.queued_runs.lock()) (*held)->erase(key_);
    }
  }
  // Files the run under its id in both registries.
  Status become(const std::string& run_id, const std::string& workbench_id) {
    {
      // Erase and insert share one hold of the lock. With two holds, another start could look in
      // between, find no entry for this Workbench and pass.
      auto held = TRY(app_.queued_runs.lock());
      held->erase(key_);
      held->insert_or_assign(run_id, QueuedWorkbenchRun{workbench_id, flag_});
    }
    // Disarms the destructor, now that the entry is filed under the run id.
    key_.clear();
    auto held = TRY(app_.run_index.lock());
    held->insert_or_assign(run_id, workbench_id);
    return {};
  }

 private:
  // Held by reference, so the application state must outlive the reservation.
  WorkbenchApp& app_;
  std::string key_;
  std::shared_ptr<std::atomic<bool>> flag_;
};

// Fails with `another_run_text` when the session has an active run or any queued entry names the
// Workbench. On success the returned object owns the place, and the caller must keep it alive
// until `become`.
Result<std::unique_ptr<RunReservation>> reserve_workbench(WorkbenchApp& app, const std::string& workbench_id,
                                                          const std::shared_ptr<std::atomic<bool>>& flag) {
  // A run enters the session's active slot before it leaves the queued runs, so checking the session first
  // and then the queue (with the reservation in the same hold) never misses one.
  if (auto session = TRY(session_for_workspace(app, workbench_id))) {
    if (TRY(active_run_snapshot(*session))) return fail(another_run_text);
  }
  auto held = TRY(app.queued_runs.lock());
  // Entries are compared by Workbench and not by key, so another start's reservation blocks just
  // as a queued run does.
  for (const auto& [run_id, entry] : *held)
    if (entry.workbench_id == workbench_id) return fail(another_run_text);
  // No run id exists yet, so a fresh UUID keeps the keys of simultaneous starts of different
  // Workbenches apart.
  std::string key = "starting:" + new_uuid_v4();
  held->insert_or_assign(key, QueuedWorkbenchRun{workbench_id, flag});
  return std::make_unique<RunReservation>(app, key, flag);
}

}  // namespace

// Only an unsupported service tier is an error; the other options fall back quietly. For example,
// "gpt-5-codex" with effort "none" keeps the model but gets "minimal", because "none" is not in
// its row. An unknown model with effort "xhigh" becomes "gpt-5.5" and keeps "xhigh", which that
// row accepts.
Result<RunSettings> normalize_run_settings(const WorkbenchUiState& ui, const std::optional<std::string>& model,
                                           const std::optional<std::string>& effort,
                                           const std::optional<std::string>& access_mode,
                                           const std::optional<std::string>& service_tier) {
  // The tier has no counterpart taken from the Workbench's choices: when absent it stays absent in
  // the result.
  if (service_tier && *service_tier != "fast") return fail("Unsupported Codex service tier: " + *service_tier);
  std::string wanted_model = model.value_or(ui.selected_model);
  std::string wanted_effort = effort.value_or(ui.reasoning_effort);
  std::string wanted_mode = access_mode.value_or(ui.access_mode);
  const auto& table = model_table();
  auto entry = std::find_if(table.begin(), table.end(), [&](const ModelEfforts& m) { return wanted_model == m.model; });
  // Done before the effort check, so the effort is judged against the model that will really be
  // used.
  if (entry == table.end()) entry = table.begin();
  RunSettings settings;
  settings.model = entry->model;
  bool accepted = std::find(entry->efforts.begin(), entry->efforts.end(), wanted_effort) != entry->efforts.end();
  settings.reasoning_effort = accepted ? wanted_effort : entry->fallback;
  // Any text but "open" and "balanced" ends as "default", so a misspelt mode cannot turn into
  // "open".
  settings.access_mode = (wanted_mode == "open" || wanted_mode == "balanced") ? wanted_mode : "default";
  settings.service_tier = service_tier;
  return settings;
}

Json to_json(const SendWorkbenchMessageResult& result) {
  return Json{{"chat", to_json(result.chat)},
              {"userMessage", to_json(result.user_message)},
              {"assistantMessage", to_json(result.assistant_message)},
              {"run", to_json(result.run)}};
}

// The order of the steps carries the guarantees: the checks come before the reservation, the
// reservation before the messages, and the registration before the thread. The result is returned
// as soon as the thread is spawned, so it shows the run as it was stored, not its outcome.
Result<SendWorkbenchMessageResult> begin_workbench_run(WorkbenchApp& app, const BeginRunArgs& args) {
  // Copies the status out, so the account's lock is not held during the database work below.
  CodexAccountStatus account = TRY(app.codex_account.with([](CodexAccountStatus& s) { return s; }));
  if (!account.signed_in) return fail("Sign in with ChatGPT in Workbench before running Codex.");
  Guarded<Database>& db = *app.db;
  Workbench workbench = TRY(load_workbench(db, args.workbench_id));
  RunSettings settings = TRY(normalize_run_settings(workbench.ui_state, args.model, args.reasoning_effort,
                                                    args.access_mode, args.service_tier));
  // Called just for its error: a folder that does not resolve stops the start before a place is
  // taken or a message stored.
  TRY(resolve_workspace_folder(workbench.workspace));
  // Shared rather than copied, so that setting it through the queued entry is seen by the thread
  // that holds the request.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto reservation = TRY(reserve_workbench(app, workbench.id, cancel));

  WorkbenchChat chat;
  if (!args.chat_id) {
    chat = TRY(first_or_new_chat(db, workbench.id));
  } else {
    chat = TRY(load_workbench_chat(db, *args.chat_id));
    // Two empty keys would compare equal, so an empty key is refused separately.
    if (chat.workspace_key != workbench.workspace_key || workbench.workspace_key.empty())
      return fail("Workbench chat does not belong to this folder.");
  }
  auto user = TRY(insert_workbench_message(db, chat.id, "user", args.content, std::nullopt));
  emit_workbench_message_updated(app.host, db, workbench.id, chat.id, "created", user);
  emit_workbench_chat_updated(app.host, db, workbench.id, "updated", chat, chat.id);
  auto assistant = TRY(insert_workbench_message(db, chat.id, "assistant", "", std::nullopt));
  emit_workbench_message_updated(app.host, db, workbench.id, chat.id, "created", assistant);
  // The run row needs the assistant message's id, so the message comes first and carries a null
  // "runId" until `attach_run_to_message` fills it in.
  assistant = TRY(update_workbench_message(db, assistant.id, assistant.content, compact_json(queued_metadata(nullptr))));
  emit_workbench_message_updated(app.host, db, workbench.id, chat.id, "updated", assistant);
  WorkbenchRun run = TRY(insert_workbench_run(db, workbench.id, chat.id, user.id, assistant.id, args.content));
  // From here the reservation's destructor does nothing; a later failure must call `forget_run`
  // itself.
  TRY(reservation->become(run.id, workbench.id));
  append_run_event(app.host, db, run.id, workbench,
                   {{"provider", "codex"}, {"summary", run_starting_summary}, {"type", "run.queued"}});
  // Not wrapped in TRY, because a failure here needs the cleanup below before it is returned.
  auto attached = attach_run_to_message(app, workbench.id, chat.id, assistant.id, run.id);
  if (!attached) {
    // Nothing would ever start or end this run: it fails here instead of keeping the Workbench busy.
    (void)forget_run(app, run.id);
    // Follows the "run.queued" event already logged, so the run's log ends with the reason it
    // never started.
    append_run_event(app.host, db, run.id, workbench,
                     {{"provider", "codex"}, {"summary", attached.error()}, {"type", "run.failed"}});
    return fail(attached.error());
  }
  WorkbenchRunRequest request{workbench, run, args.content, settings, cancel};
  // The request is moved into the thread and owned there, while `app` is captured by reference and
  // must outlive it. The lambda is mutable because it moves the request out again.
  app.threads->spawn("workbench run", [&app, request = std::move(request)]() mutable {
    workbench_run_thread(app, std::move(request));
  });
  // Returns `*attached` and not `assistant`, whose metadata still has the null run id.
  return SendWorkbenchMessageResult{chat, user, *attached, run};
}

// Merges the three queued keys into the metadata and leaves other keys as they are. A second call
// with the same run id finds no difference, so it neither writes nor sends an event.
Result<storage::ChatMessage> attach_run_to_message(WorkbenchApp& app, const std::string& workbench_id,
                                                   const std::string& chat_id, const std::string& message_id,
                                                   const std::string& run_id) {
  auto message = TRY(load_workbench_message(*app.db, message_id));
  SortedJson metadata = parse_message_metadata(message.metadata);
  // Serialized again from the parsed form, so that differences in spacing in the stored text do
  // not count as a change.
  std::string before = compact_json(metadata);
  const SortedJson queued = queued_metadata(run_id);
  for (auto it = queued.begin(); it != queued.end(); ++it) metadata[it.key()] = it.value();
  std::string after = compact_json(metadata);
  if (after == before) return message;
  auto stored = TRY(update_workbench_message(*app.db, message_id, message.content, after));
  emit_workbench_message_updated(app.host, *app.db, workbench_id, chat_id, "updated", stored);
  TRY(refresh_workbench_chat(app, workbench_id, chat_id));
  return stored;
}

std::string steer_no_turn_text() { return "No active Codex turn is available to steer."; }
std::string steer_thread_not_ready_text() { return "Codex thread is not ready to steer yet."; }
std::string steer_turn_not_ready_text() { return "Codex turn is not ready to steer yet."; }
