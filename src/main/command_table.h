#pragma once
#include "main/command.h"

// Every command of the program, from the registration of each subsystem.
[[nodiscard]] CommandTable build_command_table();
