/*
 * Registers the commands that print a webview to PDF and run the print preview. The preview
 * commands share print_preview in the app state, and those that act on an open preview name it by
 * its token. Entries that take the timings run as tasks, and the two others run on the main
 * thread.
 */
#include "main/bindings/printing_bindings.h"

#include "main/app_state.h"
#include "main/bindings/command_results.h"
#include "printing/print_host.h"
#include "printing/print_preview.h"
#include "printing/webview_pdf.h"

void register_printing_commands(CommandTable& table, PrintTimings timings) {
  // The timings are captured by value because the lambdas stay in the table after this function
  // has returned; a reference to the parameter would dangle by the time a command runs.
  table.push_back({"webview_print_to_pdf", CommandMode::task,
                   [timings](const ArgReader& args, CommandContext& c) -> Result<Json> {
                     auto label = TRY(args.text("label"));
                     return Json(TRY(webview_print_to_pdf(c.host, label, timings)));
                   }});
  table.push_back({"open_print_preview_window", CommandMode::task,
                   [timings](const ArgReader& args, CommandContext& c) -> Result<Json> {
                     auto path = TRY(args.path("path"));
                     // Only the title may be absent, and the empty optional is passed on without a
                     // default chosen here.
                     auto title = TRY(args.optional_text("title"));
                     return Json(TRY(open_print_preview_window(c.state.print_preview, c.host, path, title, timings)));
                   }});
  table.push_back({"get_print_preview_pdf", CommandMode::main_thread,
                   [](const ArgReader& args, CommandContext& c) -> Result<Json> {
                     auto token = TRY(args.text("token"));
                     return to_json(TRY(get_print_preview_pdf(c.state.print_preview, token)));
                   }});
  table.push_back({"close_print_preview", CommandMode::main_thread,
                   [](const ArgReader& args, CommandContext& c) -> Result<Json> {
                     auto token = TRY(args.text("token"));
                     return done(close_print_preview(c.state.print_preview, c.host, token));
                   }});
  table.push_back({"print_preview_pdf", CommandMode::task,
                   [timings](const ArgReader& args, CommandContext& c) -> Result<Json> {
                     auto token = TRY(args.text("token"));
                     // Success is answered as null, unlike webview_print_to_pdf, whose result is
                     // returned to the caller.
                     return done(print_preview_pdf(c.state.print_preview, c.host, token, timings));
                   }});
}
