#pragma once
// The print preview: at most one recorded preview (token, canonical PDF path, title) and its window
// "print-preview", whose page names its preview by the token in its address.
#include <optional>
#include <string>

#include "core/guarded.h"
#include "core/json.h"
#include "printing/print_preview_state.h"
#include "printing/print_timings.h"

class Host;

using PreviewPart = Guarded<std::optional<PrintPreviewState>>;

inline constexpr const char* preview_window_label = "print-preview";
inline constexpr const char* print_host_label = "print-host";
inline constexpr const char* preview_gone_text = "Print preview is no longer available.";

// What get_print_preview_pdf answers; for a token that is not the current preview's, no path, the
// default title and `preview_gone_text`.
struct PrintPreviewInfo {
  std::string token;
  std::optional<std::string> path;
  std::string title;
  std::optional<std::string> error;
};
[[nodiscard]] Json to_json(const PrintPreviewInfo& info);

// Takes the stored preview out when one is stored and `token` is none or equal to its token.
[[nodiscard]] Result<std::optional<PrintPreviewState>> take_print_preview(PreviewPart& part,
                                                                          const std::optional<std::string>& token);
// A copy of the stored preview when its token equals `token`.
[[nodiscard]] Result<std::optional<PrintPreviewState>> get_print_preview(PreviewPart& part, const std::string& token);

// Deletes a preview's PDF; reports a failure on standard error only while the file still exists.
void remove_preview_pdf(const std::string& path);

// Checks that `path` is an existing PDF inside the print PDF folder, ends the current preview (its window
// and, unless it is this very file, its PDF), records the new one and opens its window. Answers the token.
// Call it from a task.
[[nodiscard]] Result<std::string> open_print_preview_window(PreviewPart& part, Host& host, const std::string& path,
                                                            const std::optional<std::string>& title,
                                                            const PrintTimings& timings);

[[nodiscard]] Result<PrintPreviewInfo> get_print_preview_pdf(PreviewPart& part, const std::string& token);

// Ends the preview of `token` (record and PDF) and, whatever the token, asks for the print dialog and
// the preview window to go. On the main thread.
[[nodiscard]] Status close_print_preview(PreviewPart& part, Host& host, const std::string& token);
