/*
 * Exposes the capture window, its group context and its shortcut as main-thread commands. The
 * first three entries work on the same capture_group_context in the app state, so a group set by
 * one command is there for the next. The two shortcut entries likewise share
 * active_capture_shortcut, together with the database and the host.
 */
#include "main/bindings/capture_bindings.h"

#include "capture/capture_shortcut.h"
#include "capture/capture_window.h"
#include "main/app_state.h"
#include "main/bindings/command_results.h"

void register_capture_commands(CommandTable& table) {
  table.push_back({"show_capture_window", CommandMode::main_thread,
                   [](const ArgReader& args, CommandContext& c) -> Result<Json> {
                     auto group = TRY(args.optional_text("groupId"));
                     // The window call gets the shared context along with the group. The body then
                     // answers null and reports no outcome of the call.
                     show_capture_window(c.host, c.state.capture_group_context, std::move(group));
                     return Json(nullptr);
                   }});
  table.push_back({"set_capture_group_context", CommandMode::main_thread,
                   [](const ArgReader& args, CommandContext& c) -> Result<Json> {
                     auto group = TRY(args.optional_text("groupId"));
                     return done(set_capture_group_context(c.state.capture_group_context, std::move(group)));
                   }});
  table.push_back({"get_capture_group_context", CommandMode::main_thread,
                   [](const ArgReader&, CommandContext& c) -> Result<Json> {
                     // An empty context is answered as null, while a failed read still leaves
                     // through TRY as an error.
                     return or_null(TRY(get_capture_group_context(c.state.capture_group_context)));
                   }});
  table.push_back({"get_capture_shortcut", CommandMode::main_thread,
                   [](const ArgReader&, CommandContext& c) -> Result<Json> {
                     return to_json(TRY(get_capture_shortcut(c.host, *c.state.db, c.state.active_capture_shortcut)));
                   }});
  table.push_back({"set_capture_shortcut", CommandMode::main_thread,
                   [](const ArgReader& args, CommandContext& c) -> Result<Json> {
                     auto shortcut = TRY(args.text("shortcut"));
                     // The answer is the record that set_capture_shortcut returns, not an echo of
                     // the requested text.
                     return to_json(TRY(set_capture_shortcut(c.host, *c.state.db, c.state.active_capture_shortcut,
                                                             shortcut)));
                   }});
}
