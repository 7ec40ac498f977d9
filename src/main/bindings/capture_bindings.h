#pragma once
#include "main/command.h"

// The capture window, its group context and its global shortcut.
void register_capture_commands(CommandTable& table);
