/*
 * Turns stored ideas into the lighter records of a listing and reads single ideas whole. A page of
 * ideas is fetched under the database lock, then each content is parsed and rebuilt from a fixed
 * set of members after the lock is gone, so long texts don't keep other users of the database
 * waiting.
 */
#include "canvas/idea_cards.h"

#include <array>

namespace {

// What the card, the search and the sort read of a content object besides its text and strokes.
constexpr std::array<const char*, 11> card_members = {
    "coverImage",  "showDivider", "showTimestamp", "titlePosition",       "timestampPosition",        "titleOffset",
    "timestampOffset", "isSpace", "spaceName",     "remoteImagesTrusted", "importWarningAcknowledged",
};

// The first `limit` code points of valid UTF-8 text.
std::string head_code_points(const std::string& text, size_t limit) {
  // Counts lead bytes only, since continuation bytes have the form 10xxxxxx, so a cut never splits
  // a character. With limit 2, "aéb" stops at the b, byte 3, and gives "aé".
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

Json to_json(const IdeaCard& card) {
  Json out = Json::object();
  out["id"] = card.id;
  out["content"] = card.content;
  out["group_id"] = or_null(card.group_id);
  out["created_at"] = card.created_at;
  out["updated_at"] = card.updated_at;
  return out;
}

std::string card_content(std::string_view stored) {
  // The page's reader takes no byte-order mark; this one would skip it.
  if (stored.starts_with("\xEF\xBB\xBF")) return std::string(stored);
  auto parsed = parse_json(stored);
  if (!parsed || !parsed->is_object() || !parsed->contains("text")) return std::string(stored);
  const Json& whole = *parsed;
  // Only a JSON true makes a canvas; the string "true" or the number 1 leaves the content a note
  // with its text and strokes.
  const auto is_space = whole.find("isSpace");
  const bool canvas = is_space != whole.end() && is_space->is_boolean() && is_space->get<bool>();

  Json card = Json::object();
  const Json& text = whole.at("text");
  if (canvas)
    card["text"] = "";
  else
    card["text"] = text.is_string() ? Json(head_code_points(text.get_ref<const std::string&>(), card_text_code_points)) : text;
  if (auto strokes = whole.find("strokes"); !canvas && strokes != whole.end()) card["strokes"] = *strokes;
  for (const char* member : card_members) {
    // A member missing from the stored content stays missing in the card and is not written as
    // null.
    if (auto found = whole.find(member); found != whole.end()) card[member] = *found;
  }
  return json_dump(card);
}

Result<std::vector<IdeaCard>> list_idea_cards(Guarded<Database>& db, const std::optional<IdeaCursor>& after,
                                              uint64_t limit) {
  std::vector<Idea> page;
  {
    auto held = TRY(db.lock());
    page = TRY(list_idea_page(*held, after, limit));
  }
  std::vector<IdeaCard> cards;
  cards.reserve(page.size());
  for (Idea& idea : page) {
    // The content is only read here, while the other strings are moved out, so the page's ideas
    // must not be used after this loop.
    cards.push_back({std::move(idea.id), card_content(idea.content), std::move(idea.group_id),
                     std::move(idea.created_at), std::move(idea.updated_at)});
  }
  return cards;
}

Result<Idea> get_idea(Guarded<Database>& db, std::string_view id) {
  auto held = TRY(db.lock());
  return get_idea_with_attachments(*held, id);
}
