#include "main/command_table.h"

#include "main/commands/audio_commands.h"
#include "main/commands/capture_commands.h"
#include "main/commands/exchange_commands.h"
#include "main/commands/printing_commands.h"
#include "main/commands/shell_commands.h"
#include "main/commands/storage_commands.h"
#include "main/commands/workbench_commands.h"
#include "main/commands/workmate_commands.h"

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  register_canvas_commands(table);
  register_exchange_commands(table);
  register_capture_commands(table);
  register_audio_commands(table);
  register_workbench_commands(table);
  register_workmate_commands(table);
  register_printing_commands(table);
  return table;
}
