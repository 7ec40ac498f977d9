#pragma once
#include "main/command.h"

// ping, window_ready, set_native_diagnostics_settings.
void register_shell_commands(CommandTable& table);
