#pragma once
#include "main/command.h"
#include "printing/print_timings.h"

// webview_print_to_pdf, open_print_preview_window and print_preview_pdf (tasks); get_print_preview_pdf
// and close_print_preview (main thread).
void register_printing_commands(CommandTable& table, PrintTimings timings = {});
