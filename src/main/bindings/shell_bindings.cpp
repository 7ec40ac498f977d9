/*
 * Answers the basic requests of a window: a ping, showing the main window, storing diagnostics
 * settings, and the open canvas's messages about unsaved work and quitting. All run on the main
 * thread. The canvas messages work on the app state passed in the context, so what one of them
 * records is there for the next.
 */
#include "main/bindings/shell_bindings.h"

#include <chrono>
#include <cstdio>

#include "main/bindings/command_results.h"
#include "main/canvas_quit.h"
#include "main/diagnostics_settings.h"
#include "main/main_window.h"
#include "platform/host.h"

void register_shell_commands(CommandTable& table) {
  table.push_back({"ping", CommandMode::main_thread, [](const ArgReader&, CommandContext& context) -> Result<Json> {
                     // The line goes out once the answer has: a write to the log's pipe, and the wake-up of
                     // whoever reads it, would otherwise sit between the request and its reply. A timer, not
                     // the main queue, so that the answer is not queued behind it.
                     context.host.post_to_main_after(std::chrono::milliseconds(0), [] {
                       // The callback captures nothing, so it doesn't matter that this body and
                       // its context are finished when it runs.
                       std::fputs("[Ping] ping command called!\n", stdout);
                       // Standard output is usually buffered in full when it goes to a pipe, so
                       // without the flush the line could stay unseen for a long time.
                       std::fflush(stdout);
                     });
                     return Json("pong");
                   }});
  table.push_back({"window_ready", CommandMode::main_thread, [](const ArgReader&, CommandContext& context) -> Result<Json> {
                     show_main_window(context.host);
                     return Json(nullptr);
                   }});
  table.push_back({"set_native_diagnostics_settings", CommandMode::main_thread,
                   [](const ArgReader& args, CommandContext&) -> Result<Json> {
                     // The whole record is parsed before anything is written, so a malformed one
                     // leaves the stored settings as they were.
                     auto settings = TRY(args.record<DiagnosticsSettings>("settings", diagnostics_settings_type_name,
                                                                        diagnostics_settings_from_json));
                     return done(write_diagnostics_settings(settings));
                   }});
  table.push_back({"canvas_save_pending", CommandMode::main_thread,
                   [](const ArgReader& args, CommandContext& context) -> Result<Json> {
                     // TRY runs while the call's arguments are evaluated: if the flag can't be
                     // read, the body returns before the setter is called and the earlier value
                     // stays.
                     set_canvas_save_pending(context.state, TRY(args.boolean("pending")));
                     return Json(nullptr);
                   }});
  table.push_back({"canvas_quit_ready", CommandMode::main_thread, [](const ArgReader&, CommandContext& context) -> Result<Json> {
                     canvas_quit_ready(context.state, context.host);
                     return Json(nullptr);
                   }});
  table.push_back({"canvas_quit_asking", CommandMode::main_thread, [](const ArgReader&, CommandContext& context) -> Result<Json> {
                     // This is the one quit message whose answer carries a value; the others
                     // answer null.
                     return Json(canvas_quit_asking(context.state, context.host));
                   }});
  table.push_back({"canvas_quit_cancelled", CommandMode::main_thread,
                   [](const ArgReader&, CommandContext& context) -> Result<Json> {
                     // Cancelling needs only the app state, while the ready and asking messages
                     // also act on the host.
                     canvas_quit_cancelled(context.state);
                     return Json(nullptr);
                   }});
}
