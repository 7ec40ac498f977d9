#include "printing/print_preview.h"

#include <fmt/format.h>

#include <filesystem>

Result<std::optional<PrintPreviewState>> take_print_preview(Guarded<std::optional<PrintPreviewState>>& part,
                                                            const std::optional<std::string>& token) {
  auto held = TRY(part.lock());
  if (!held->has_value() || (token && (*held)->token != *token)) return std::optional<PrintPreviewState>();
  return std::exchange(*held, std::nullopt);
}

void remove_preview_pdf(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec && std::filesystem::exists(path)) fmt::print(stderr, "[print-preview] Failed to remove {}: {}\n", path, ec.message());
}
