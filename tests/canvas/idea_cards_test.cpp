/*
 * Covers the shortened form of an idea that the list view loads, and the paging over it.
 * card_content is tested first as a plain string-to-string function; the IdeaCards fixture then
 * puts rows straight into the database and walks through them with list_idea_cards, handing the
 * last card of one page to the next call as its cursor. The final test sets a card beside the
 * result of get_idea, which still returns the full content and the attachments.
 */
#include "canvas/idea_cards.h"

#include <gtest/gtest.h>

#include "canvas/idea_commands.h"
#include "canvas_fixture.h"
#include "core/base64.h"

namespace {

TEST(CardContent, KeepsWhatTheCardReadsAndDropsTheRest) {
  // This is one code point over the limit, so the second é must go. The kept text ends in a
  // two-byte character and is one byte longer than the limit, so a cut that counted bytes would
  // split the first é.
  const std::string long_text = std::string(card_text_code_points - 1, 'a') + "\xC3\xA9\xC3\xA9";  // é twice
  // Expected cards are compared as exact strings, so member order matters too. In the canvas case
  // coverImage and timestampPosition come out before isSpace although they are stored after it. A
  // byte order mark in front of the JSON makes the whole string a plain note.
  const struct {
    std::string stored;
    std::string card;
  } cases[] = {
      // What the page reads as a plain note stays whole.
      {"plain text, not JSON", "plain text, not JSON"},
      {R"({"a":1})", R"({"a":1})"},
      {R"(["text"])", R"(["text"])"},
      {R"({"text":"broken)", R"({"text":"broken)"},
      {"\xEF\xBB\xBF{\"text\":\"x\"}", "\xEF\xBB\xBF{\"text\":\"x\"}"},
      // A note keeps its text, strokes and card settings, not the canvas members.
      {R"({"text":"<div>hi</div>","strokes":[{"points":[{"x":1,"y":2}],"color":"#fff","width":4,"isEraser":false}],)"
       R"("showDivider":false,"titleOffset":0.25,"isSpace":false,"spaceName":"","connectedRegions":[],"zones":[],)"
       R"("canvasSettings":{"showGridVisible":true},"remoteImagesTrusted":false})",
       R"({"text":"<div>hi</div>","strokes":[{"points":[{"x":1,"y":2}],"color":"#fff","width":4,"isEraser":false}],)"
       R"("showDivider":false,"titleOffset":0.25,"isSpace":false,"spaceName":"","remoteImagesTrusted":false})"},
      // A canvas keeps its name, cover and card settings; its document and strokes go.
      {R"({"text":"<div class=\"editor-line\">a large document</div>","strokes":[{"points":[]}],"isSpace":true,)"
       R"("spaceName":"Plan","coverImage":"/data/a.png","timestampPosition":"left","zones":[{"id":"z","blocks":["0-0"]}],)"
       R"("importWarningAcknowledged":true})",
       R"({"text":"","coverImage":"/data/a.png","timestampPosition":"left","isSpace":true,"spaceName":"Plan",)"
       R"("importWarningAcknowledged":true})"},
      // Only the value true makes a canvas; the last of repeated members wins, as in the page's reader.
      {R"({"text":"kept","isSpace":"true"})", R"({"text":"kept","isSpace":"true"})"},
      {R"({"text":"first","text":"second","spaceName":5})", R"({"text":"second","spaceName":5})"},
      {R"({"text":null})", R"({"text":null})"},
      // A long text is cut after a whole code point.
      {Json{{"text", long_text}}.dump(), Json{{"text", std::string(card_text_code_points - 1, 'a') + "\xC3\xA9"}}.dump()},
  };
  // The cut to 80 characters applies only to the failure message, which the long text case would
  // otherwise flood.
  for (const auto& c : cases) EXPECT_EQ(card_content(c.stored), c.card) << c.stored.substr(0, 80);
}

class IdeaCards : public CanvasTest {
 protected:
  // Writing the row directly lets a test choose created_at and so produce ties. The values are
  // pasted into the SQL text, so an id or content containing a single quote would break the
  // statement.
  void insert(const std::string& id, const std::string& created_at, const std::string& content = R"({"text":"t"})") {
    exec("INSERT INTO ideas (id, content, group_id, created_at, updated_at) VALUES ('" + id + "', '" + content + "', NULL, '" +
         created_at + "', '" + created_at + "')");
  }

  // Returns the ids of one page and, if asked, moves the cursor to its last card. An empty page
  // leaves the cursor where it was. Callers may pass the same variable as after and last, because
  // the query has finished before the first assignment.
  std::vector<std::string> page(const std::optional<IdeaCursor>& after, uint64_t limit, std::optional<IdeaCursor>* last = nullptr) {
    std::vector<std::string> ids;
    const std::vector<IdeaCard> cards = list_idea_cards(db_, after, limit).value();
    for (const IdeaCard& card : cards) {
      ids.push_back(card.id);
      if (last) *last = IdeaCursor{card.created_at, card.id};
    }
    return ids;
  }
};

// Order is created_at descending, then id descending: b at second 3, then e, d and c sharing
// second 2, then a. The first page ends at e, inside the tie, so a cursor holding only the time
// would either skip d and c or return e again.
TEST_F(IdeaCards, PagesGoNewestFirstAndNeitherSkipNorRepeat) {
  insert("a", "2024-01-01T00:00:01+00:00");
  insert("b", "2024-01-01T00:00:03+00:00");
  insert("c", "2024-01-01T00:00:02+00:00");
  insert("d", "2024-01-01T00:00:02+00:00");
  insert("e", "2024-01-01T00:00:02+00:00");

  std::optional<IdeaCursor> last;
  EXPECT_EQ(page(std::nullopt, 2, &last), (std::vector<std::string>{"b", "e"}));
  // An idea deleted or added meanwhile moves no page boundary.
  exec("DELETE FROM ideas WHERE id = 'b'");
  // The new idea is newer than the cursor, so it belongs before the pages still to come and shows
  // up only when listing starts again from the top.
  insert("f", "2024-01-01T00:00:09+00:00");
  EXPECT_EQ(page(last, 2, &last), (std::vector<std::string>{"d", "c"}));
  EXPECT_EQ(page(last, 2, &last), (std::vector<std::string>{"a"}));
  EXPECT_EQ(page(last, 2), std::vector<std::string>{});
  EXPECT_EQ(page(std::nullopt, 0), std::vector<std::string>{});
  // The limit is larger than a signed 64-bit SQL integer can hold and must still mean
  // "everything". The five rows are a, c, d, e and f, as b was deleted.
  EXPECT_EQ(page(std::nullopt, UINT64_MAX).size(), 5u);
}

TEST_F(IdeaCards, ACardIsTheRecordWithoutAttachmentsAndTheWholeIdeaIsReadApart) {
  const std::string canvas = R"({"text":"<div>doc</div>","isSpace":true,"spaceName":"Board"})";
  Idea idea = create_idea(db_, host_, canvas, {{"a.png", "image/png", base64_encode("png")}}, std::nullopt).value();

  auto cards = list_idea_cards(db_, std::nullopt, 10).value();
  ASSERT_EQ(cards.size(), 1u);
  Json card = to_json(cards[0]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : card.items()) keys.push_back(key);
  // The list leaves no room for an attachments member, even though this idea was created with one,
  // and it fixes the order in which the members are written.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "content", "group_id", "created_at", "updated_at"}));
  EXPECT_EQ(card["content"], R"({"text":"","isSpace":true,"spaceName":"Board"})");
  EXPECT_TRUE(card["group_id"].is_null());

  // Reading by id must give back the stored string untouched; only the card has its text emptied.
  Idea whole = get_idea(db_, idea.id).value();
  EXPECT_EQ(whole.content, canvas);
  ASSERT_EQ(whole.attachments.size(), 1u);
  EXPECT_EQ(whole.attachments[0].file_type, "image");
  EXPECT_EQ(get_idea(db_, "unknown").error(), "Query returned no rows");
}

}  // namespace
