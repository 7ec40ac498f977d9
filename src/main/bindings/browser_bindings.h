#pragma once
#include "main/command.h"

// The browser-tile commands: creation and navigation, scripts and DevTools calls, captures, shortcuts,
// find, downloads, permissions, file upload, profiles, saving and search suggestions. All run as tasks.
void register_browser_commands(CommandTable& table);
