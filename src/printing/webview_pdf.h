#pragma once
// webview_print_to_pdf: a web view of the program printed to a new PDF in the print PDF folder.
#include <string>
#include <string_view>

#include "core/result.h"
#include "printing/print_timings.h"

class Host;

// Prints the web view `label` on its document's CSS page size, without margins, header or footer and with
// backgrounds, into "{label}-{uuid}.pdf" of the folder (made when missing), and answers the file's path
// once the file is complete. Call it from a task.
[[nodiscard]] Result<std::string> webview_print_to_pdf(Host& host, std::string_view label, const PrintTimings& timings);
