#pragma once
// The home page's listing: ideas as their cards show them, a page at a time, and one idea read whole
// when it is opened.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/json.h"
#include "storage/idea_store.h"
#include "storage/records.h"
#include "storage/sqlite.h"

// An idea as the home page lists it: the `Idea` record without its attachments, whose content keeps only
// what a card shows and what search and sorting read (see `card_content`).
struct IdeaCard {
  std::string id;
  std::string content;
  std::optional<std::string> group_id;
  std::string created_at;
  std::string updated_at;
};

// {id, content, group_id, created_at, updated_at}, the keys of `Idea` in its order.
[[nodiscard]] Json to_json(const IdeaCard& card);

// How much of a note's text a card keeps: the page reads no further than this many UTF-16 units.
inline constexpr size_t card_text_code_points = 100'000;

// The content a card needs. A JSON object with a "text" member keeps only the members the card, the
// search and the sort read; a canvas ("isSpace" true) drops its document and strokes, a note's text
// string is cut after `card_text_code_points` code points. Any other content (plain text, other JSON, or
// JSON this reader cannot take) is kept whole, so the page reads it exactly as it reads the stored text.
[[nodiscard]] std::string card_content(std::string_view stored);

// Takes the lock for the read only; the contents are cut after it is released.
[[nodiscard]] Result<std::vector<IdeaCard>> list_idea_cards(Guarded<Database>& db, const std::optional<IdeaCursor>& after,
                                                            uint64_t limit);

// The whole idea with its attachments; an unknown id fails with "Query returned no rows".
[[nodiscard]] Result<Idea> get_idea(Guarded<Database>& db, std::string_view id);
