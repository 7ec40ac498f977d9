#pragma once
#include "main/command.h"

// Workmate: the chats and messages of a canvas, the managed-file text commands, and the Codex turn of a
// chat with its tool-call answers.
void register_workmate_commands(CommandTable& table);
