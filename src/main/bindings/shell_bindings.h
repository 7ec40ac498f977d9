#pragma once
#include "main/command.h"

// ping, window_ready, set_native_diagnostics_settings, and the open canvas's part in quitting.
void register_shell_commands(CommandTable& table);
