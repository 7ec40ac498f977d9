/*
 * Moves a canvas in and out of vsq archives. Import and export are tasks, while cancelling runs on
 * the main thread, so a cancel can be handled while an import is under way. The two meet in
 * cancelled_imports in the app state, where the importId tells which import is meant.
 */
#include "main/bindings/exchange_bindings.h"

#include "exchange/import_control.h"
#include "exchange/import_progress.h"
#include "exchange/vsq_export.h"
#include "exchange/vsq_import.h"
#include "main/app_state.h"
#include "main/bindings/command_results.h"

namespace {

Result<Json> import_canvas(const ArgReader& args, CommandContext& context) {
  ImportRequest request;
  request.input_path = TRY(args.path("inputPath"));
  request.group_id = TRY(args.optional_text("groupId"));
  request.import_id = TRY(args.optional_text("importId"));
  // One constant object serves every import. C++ constructs a static local once, even when two
  // import tasks arrive here together.
  static const StatvfsFreeSpace free_space;
  ImportContext import{context.host, *context.state.db, context.state.cancelled_imports, free_space};
  return to_json(TRY(import_vsq_archive(import, request)));
}

Result<Json> export_canvas(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  std::string output_path = TRY(args.path("outputPath"));
  return done(write_vsq_archive(*context.state.db, id, output_path));
}

Result<Json> cancel_import(const ArgReader& args, CommandContext& context) {
  // The id is required here but optional for an import, so an import started without one can't be
  // named in a cancel.
  std::string import_id = TRY(args.text("importId"));
  return done(cancel_vsq_import(context.state.cancelled_imports, import_id));
}

Result<Json> take_pending_path(const ArgReader&, CommandContext& context) {
  std::optional<std::string> path = take_pending_vsq_path(context.state.pending_vsq_path);
  // No pending path is a normal answer, given as null rather than as a failure.
  return or_null(path);
}

}  // namespace

void register_exchange_commands(CommandTable& table) {
  table.push_back({"import_canvas", CommandMode::task, import_canvas});
  table.push_back({"export_canvas", CommandMode::task, export_canvas});
  table.push_back({"cancel_vsq_import", CommandMode::main_thread, cancel_import});
  table.push_back({"take_pending_vsq_path", CommandMode::main_thread, take_pending_path});
}
