#pragma once
#include "main/command.h"

// import_canvas (task), export_canvas, cancel_vsq_import and take_pending_vsq_path (main thread).
void register_exchange_commands(CommandTable& table);
