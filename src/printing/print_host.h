#pragma once
// print_preview_pdf: the system print dialog for the PDF of the current preview. The dialog is the window
// "print-host"; the next print, the end of the preview and a clean-up 600 s after the answer end it.
#include <filesystem>
#include <string>

#include "core/result.h"
#include "printing/print_preview.h"

// Replaces any earlier print dialog with one for the preview of `token` and answers once it is shown
// (at most `dialog_limit` after its creation); it does not wait for the user. Call it from a task.
[[nodiscard]] Status print_preview_pdf(PreviewPart& part, Host& host, const std::string& token,
                                       const PrintTimings& timings);

// For the tests of print_host.cpp only.
namespace detail {

// "file://" and the path's segments, each percent-encoded; "Invalid PDF path: {}" for a relative path.
[[nodiscard]] Result<std::string> pdf_file_url(const std::filesystem::path& path);

}  // namespace detail
