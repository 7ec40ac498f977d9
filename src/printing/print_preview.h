#pragma once
#include <optional>
#include <string>

#include "core/guarded.h"
#include "printing/print_preview_state.h"

// Takes the stored preview out when one is stored and `token` is none or equal to its token.
[[nodiscard]] Result<std::optional<PrintPreviewState>> take_print_preview(Guarded<std::optional<PrintPreviewState>>& part,
                                                                          const std::optional<std::string>& token);

// Deletes a preview's PDF; reports a failure on standard error only while the file still exists.
void remove_preview_pdf(const std::string& path);
