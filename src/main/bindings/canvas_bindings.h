#pragma once
#include "main/command.h"

// The idea canvas: ideas, groups, attachments, pasted and staged files, file metadata, content and the
// clipboard.
void register_canvas_commands(CommandTable& table);
