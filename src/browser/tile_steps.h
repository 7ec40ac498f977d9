#pragma once
// Steps every tile command shares.
#include <optional>
#include <string>

#include "browser/tile_context.h"

namespace tiles {

// "bw-", 8 of 0-9a-f, "-", 8 more.
[[nodiscard]] Status check_label(std::string_view label);
// "Webview not found" when no tile has the label.
[[nodiscard]] Status require_tile(BrowserContext& context, const std::string& label);

template <class T>
[[nodiscard]] Result<T> flatten(Result<Result<T>> nested) {
  if (!nested) return fail(nested.error());
  return std::move(*nested);
}
[[nodiscard]] inline Status flatten(Result<Status> nested) {
  if (!nested) return fail(nested.error());
  return *nested;
}

}  // namespace tiles
