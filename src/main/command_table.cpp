/*
 * Builds the program's command table by passing one empty table through each subsystem's
 * registration. The order of the calls does not affect lookup, since Dispatcher sorts the table by
 * name, but a name registered twice makes the Dispatcher constructor throw.
 */
#include "main/command_table.h"

#include "main/bindings/audio_bindings.h"
#include "main/bindings/browser_bindings.h"
#include "main/bindings/canvas_bindings.h"
#include "main/bindings/capture_bindings.h"
#include "main/bindings/exchange_bindings.h"
#include "main/bindings/printing_bindings.h"
#include "main/bindings/shell_bindings.h"
#include "main/bindings/workbench_bindings.h"
#include "main/bindings/workbench_run_bindings.h"
#include "main/bindings/workmate_bindings.h"

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  register_canvas_commands(table);
  register_exchange_commands(table);
  register_capture_commands(table);
  register_audio_commands(table);
  register_workbench_commands(table);
  register_workbench_run_commands(table);
  register_browser_commands(table);
  register_workmate_commands(table);
  register_printing_commands(table);
  return table;
}
