/*
 * Turns named calls from the front end into operations on Codex runs and on the Codex account. A
 * body with arguments reads them all before it asks for the runtime, so a bad argument is reported
 * even when no runtime is there. Each `TRY` leaves the body at the first failure, and the
 * operation's own result becomes the JSON answer or the error text. The registration at the end
 * pairs every body with the thread mode it runs in.
 */
#include "main/bindings/workbench_run_bindings.h"

#include "main/app_state.h"
#include "main/bindings/command_results.h"
#include "workbench/commands/account_commands.h"
#include "workbench/commands/run_control.h"
#include "workbench/runtime/run_start.h"

namespace {

// Hands out a shared pointer of its own, so the runtime stays alive for the whole call even if the
// state lets go of it meanwhile. A null pointer becomes an error text here, which lets callers
// dereference the result without a check.
Result<std::shared_ptr<WorkbenchApp>> runtime_of(CommandContext& context) {
  if (!context.state.workbench_runtime) return fail("The Workbench runtime is not running.");
  return context.state.workbench_runtime;
}

// The options both run-starting commands take after their text.
Status read_run_options(const ArgReader& args, BeginRunArgs& out) {
  // Fields are filled in this order, so a failure at "accessMode" leaves the first two already
  // set. Both callers then return and drop the struct.
  out.model = TRY(args.optional_text("model"));
  out.reasoning_effort = TRY(args.optional_text("reasoningEffort"));
  out.access_mode = TRY(args.optional_text("accessMode"));
  out.service_tier = TRY(args.optional_text("serviceTier"));
  return {};
}

Result<Json> send_workbench_message_command(const ArgReader& args, CommandContext& context) {
  BeginRunArgs begin;
  begin.workbench_id = TRY(args.text("workbenchId"));
  // May be left out, unlike in steering, where the chat id is required.
  begin.chat_id = TRY(args.optional_text("chatId"));
  begin.content = TRY(args.text("content"));
  TRY(read_run_options(args, begin));
  auto runtime = TRY(runtime_of(context));
  return as_json(begin_workbench_run(*runtime, begin));
}

Result<Json> start_workbench_run_command(const ArgReader& args, CommandContext& context) {
  BeginRunArgs begin;
  begin.workbench_id = TRY(args.text("workbenchId"));
  // The text arrives as "prompt" here but lands in the same field as the "content" of a sent
  // message. No chat id is read, so that field keeps its default.
  begin.content = TRY(args.text("prompt"));
  TRY(read_run_options(args, begin));
  auto runtime = TRY(runtime_of(context));
  // Unwrapped first because only the run is answered, whereas sending a message answers the whole
  // result.
  auto started = TRY(begin_workbench_run(*runtime, begin));
  return to_json(started.run);
}

Result<Json> approve_workbench_run_command(const ArgReader& args, CommandContext& context) {
  std::string run_id = TRY(args.text("runId"));
  // Only read as a text here; which words count is left to `approve_workbench_run`.
  std::string decision = TRY(args.text("decision"));
  auto runtime = TRY(runtime_of(context));
  return done(approve_workbench_run(*runtime, run_id, decision));
}

Result<Json> interrupt_workbench_run_command(const ArgReader& args, CommandContext& context) {
  std::string run_id = TRY(args.text("runId"));
  auto runtime = TRY(runtime_of(context));
  return done(interrupt_workbench_run(*runtime, run_id));
}

Result<Json> steer_workbench_run_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string chat_id = TRY(args.text("chatId"));
  std::string content = TRY(args.text("content"));
  auto runtime = TRY(runtime_of(context));
  return as_json(steer_workbench_run(*runtime, workbench_id, chat_id, content));
}

// The operation is a template argument, so each account command becomes a plain function that fits
// `CommandBody` without a capture. An operation that needs arguments cannot use it, since the
// reader is ignored.
template <Result<CodexAccountStatus> (*Operation)(WorkbenchApp&)>
Result<Json> account_command(const ArgReader&, CommandContext& context) {
  auto runtime = TRY(runtime_of(context));
  return as_json(Operation(*runtime));
}

}  // namespace

void register_workbench_run_commands(CommandTable& table) {
  constexpr CommandMode main = CommandMode::main_thread;
  constexpr CommandMode task = CommandMode::task;
  table.push_back({"send_workbench_message", task, send_workbench_message_command});
  table.push_back({"start_workbench_run", task, start_workbench_run_command});
  table.push_back({"approve_workbench_run", main, approve_workbench_run_command});
  // It compares the run's folder with its snapshot when it ends the run: a window never waits on the disk.
  table.push_back({"interrupt_workbench_run", task, interrupt_workbench_run_command});
  table.push_back({"steer_workbench_run", task, steer_workbench_run_command});
  table.push_back({"get_workbench_codex_account_status", task, account_command<get_workbench_codex_account_status>});
  table.push_back({"start_workbench_codex_login", task, account_command<start_workbench_codex_login>});
  table.push_back({"cancel_workbench_codex_login", task, account_command<cancel_workbench_codex_login>});
  table.push_back({"logout_workbench_codex_account", task, account_command<logout_workbench_codex_account>});
}
