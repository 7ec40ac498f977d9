#pragma once
// Completions for a tile's address field from the search-suggestion service (its address is a setting).
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

inline constexpr const char* tile_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36";

inline constexpr const char* suggestions_https_text = "Search suggestions need an https address.";
inline constexpr const char* suggestions_superseded_text = "Search suggestions were superseded by a newer request.";

// GET `<base>/complete/search?client=firefox&q=...` within `limit`. A blank query gives none at once.
// One fetch is in flight per `flight` (a tile's label): a newer one ends the older, which fails with
// `suggestions_superseded_text`, so typing never piles up waiting workers. Fetches without a label never
// end one another.
[[nodiscard]] Result<std::vector<std::string>> fetch_suggestions(
    const std::string& base, std::string_view query, std::string_view flight = "",
    std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
