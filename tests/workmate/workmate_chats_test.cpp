/*
 * Exercises the chat storage functions directly against a database opened under a scoped data
 * home. The fixture owns that database and a clock that the tests set by hand. Each test moves the
 * clock with at(), calls the storage functions, and reads the result back, often through titles()
 * and contents(). The cases cover listing order, timestamps, the foreign key on messages, and
 * cutting a conversation back from a given message.
 */
#include "workmate/workmate_chats.h"

#include <gtest/gtest.h>

#include <map>

#include "storage/database_init.h"
#include "support/temp_dir.h"

namespace {

class WorkmateChats : public ::testing::Test {
 protected:
  WorkmateChats() : db_(init_database().value()) {}

  // Chat titles of the idea's listing, in order.
  std::vector<std::string> titles(bool archived, const std::string& idea = "idea-1") {
    std::vector<std::string> out;
    auto chats = get_workmate_chats(db_, idea, archived).value();
    for (const WorkmateChat& chat : chats) out.push_back(chat.title);
    return out;
  }
  std::vector<std::string> contents(const std::string& chat_id) {
    std::vector<std::string> out;
    auto messages = get_workmate_messages(db_, chat_id).value();
    for (const ChatMessage& m : messages) out.push_back(m.content);
    return out;
  }
  std::string at(const std::string& time) {
    now_ = time;
    return time;
  }

  // Must stay ahead of db_: members are built in declaration order, so the data home is in place
  // when init_database() runs, and it is torn down after the database.
  ScopedDataHome home_;
  Guarded<Database> db_;
  std::string now_ = "2024-05-01T10:00:00+00:00";
  // Reads now_ through this on each call, so whatever at() set last is the time given to the next
  // record.
  TimestampClock clock_ = [this] { return now_; };
};

TEST_F(WorkmateChats, ListingFollowsTheLastTitleOrMessage) {
  std::map<std::string, std::string> ids;
  // The id is looked up when an action runs, not when the table is built. map::at throws if the
  // step that creates the title has not run yet.
  auto chat = [&](const std::string& title) { return ids.at(title); };
  // Steps are cumulative: each one acts on the state left by those before it, and both listings
  // are checked after it.
  struct Step {
    const char* time;
    std::function<void()> action;
    std::vector<std::string> unarchived;
    std::vector<std::string> archived;
  };
  // The newest updated_at comes first. A at 01 and B at 01.5 list as B, A; a message moves A to 02
  // and to the front; retitling B, even to the title it already has, moves it to 03 and to the
  // front again.
  const Step steps[] = {
      {"2024-05-01T10:00:01+00:00",
       [&] { ids["A"] = create_workmate_chat(db_, "idea-1", "A", clock_).value().id; }, {"A"}, {}},
      // A fraction of a second sorts after the whole second it follows.
      {"2024-05-01T10:00:01.5+00:00",
       [&] { ids["B"] = create_workmate_chat(db_, "idea-1", "B", clock_).value().id; }, {"B", "A"}, {}},
      {"2024-05-01T10:00:02+00:00",
       [&] { ASSERT_TRUE(add_workmate_message(db_, chat("A"), "user", "hi", std::nullopt, clock_)); }, {"A", "B"}, {}},
      {"2024-05-01T10:00:03+00:00",
       [&] { ASSERT_TRUE(update_workmate_chat_title(db_, chat("B"), "B", clock_)); }, {"B", "A"}, {}},
      {"2024-05-01T10:00:04+00:00", [&] { ASSERT_TRUE(set_workmate_chat_archived(db_, chat("B"), true)); }, {"A"}, {"B"}},
      // Unarchiving keeps updated_at, so B comes back to its old place (before A).
      {"2024-05-01T10:00:05+00:00", [&] { ASSERT_TRUE(set_workmate_chat_archived(db_, chat("B"), false)); }, {"B", "A"}, {}},
      {"2024-05-01T10:00:06+00:00",
       [&] { ids["C"] = create_workmate_chat(db_, "idea-2", "C", clock_).value().id; }, {"B", "A"}, {}},
      {"2024-05-01T10:00:07+00:00", [&] { ASSERT_TRUE(delete_workmate_chat(db_, chat("A"))); }, {"B"}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.time);
    // The clock has to move before the action, which takes its timestamps from it.
    at(step.time);
    step.action();
    EXPECT_EQ(titles(false), step.unarchived);
    EXPECT_EQ(titles(true), step.archived);
  }
  // The steps list only idea-1, so C's absence there is matched by its presence under its own
  // idea.
  EXPECT_EQ(titles(false, "idea-2"), std::vector<std::string>{"C"});
  // The deleted chat's messages went with it.
  EXPECT_TRUE(get_workmate_messages(db_, ids["A"]).value().empty());
}

TEST_F(WorkmateChats, NewRecordsCarryOneTimestampAndTheGivenTexts) {
  at("2024-05-01T10:00:00.123+00:00");
  WorkmateChat chat = create_workmate_chat(db_, "idea-1", "", clock_).value();
  EXPECT_EQ(chat.title, "");
  EXPECT_FALSE(chat.archived);
  EXPECT_EQ(chat.created_at, now_);
  EXPECT_EQ(chat.updated_at, now_);
  EXPECT_EQ(chat.id.size(), 36u);
  EXPECT_EQ(get_workmate_chats(db_, "idea-1", false).value()[0].title, "");

  at("2024-05-01T10:00:09+00:00");
  // The uneven spacing, and one letter written both as an escape and as raw UTF-8, would not
  // survive parsing and rewriting. Getting the same string back shows that metadata is stored as
  // plain text.
  const std::string metadata = "{\"blocks\":[{\"type\":\"text\",\"text\":\"\\u00e9 \xC3\xA9\"}] }";
  ChatMessage message = add_workmate_message(db_, chat.id, "assistant", "body", metadata, clock_).value();
  EXPECT_EQ(message.created_at, now_);
  // Adding a message also moves its chat's updated_at, here from 00.123 to 09.
  EXPECT_EQ(get_workmate_chats(db_, "idea-1", false).value()[0].updated_at, now_);
  EXPECT_EQ(get_workmate_messages(db_, chat.id).value()[0].metadata, metadata);

  // Passing no metadata clears the column and leaves the content alone.
  ChatMessage cleared = update_workmate_message_metadata(db_, message.id, std::nullopt).value();
  EXPECT_EQ(cleared.metadata, std::nullopt);
  EXPECT_EQ(cleared.content, "body");
  EXPECT_EQ(update_workmate_message_metadata(db_, "unknown", std::string("{}")).error(), "Query returned no rows");
}

TEST_F(WorkmateChats, AMessageForAMissingChatStoresNothing) {
  EXPECT_EQ(add_workmate_message(db_, "no-such-chat", "user", "x", std::nullopt, clock_).error(),
            "FOREIGN KEY constraint failed");
  // held is declared before the statement, so the statement is destroyed first, while the lock is
  // still held.
  auto held = db_.lock().value();
  auto count = held->prepare("SELECT COUNT(*) FROM workmate_messages").value();
  // COUNT(*) yields one row even for an empty table, so a row must be there before column 0 is
  // read.
  ASSERT_TRUE(count.step().value());
  EXPECT_EQ(count.integer(0).value(), 0);
}

TEST_F(WorkmateChats, CuttingBackDeletesTheNamedMessageAndEverythingAsNew) {
  struct Case {
    const char* name;
    std::vector<const char*> times;  // of messages m0, m1, ... in insertion order
    size_t cut;
    std::vector<std::string> left;
  };
  // The cut goes by timestamp, not by insertion order. With T01, T02, T02, T03 and cut 2, m1
  // shares its time with the named m2 and goes too, which leaves only m0.
  const Case cases[] = {
      {"oldest", {"T01", "T02", "T03"}, 0, {}},
      {"newest", {"T01", "T02", "T03"}, 2, {"m0", "m1"}},
      {"middle", {"T01", "T02", "T03"}, 1, {"m0"}},
      {"equal timestamps, the later one named", {"T01", "T02", "T02", "T03"}, 2, {"m0"}},
      {"equal timestamps, the earlier one named", {"T01", "T02", "T02"}, 1, {"m0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the chats of the previous case, as the checks below count exactly two.
    ASSERT_TRUE(db_.lock().value()->exec("DELETE FROM workmate_chats"));
    std::string chat = create_workmate_chat(db_, "idea-1", c.name, clock_).value().id;
    std::string other = create_workmate_chat(db_, "idea-1", "other", clock_).value().id;
    std::vector<std::string> ids;
    for (size_t i = 0; i < c.times.size(); ++i) {
      // Adding 1 to the pointer skips the letter T, so "T02" gives 2024-05-01T10:00:02+00:00.
      at(std::string("2024-05-01T10:00:") + (c.times[i] + 1) + "+00:00");
      ids.push_back(add_workmate_message(db_, chat, "user", "m" + std::to_string(i), std::nullopt, clock_).value().id);
    }
    // The clock has not moved, so this message is as new as the last one in the other chat. A cut
    // that went by time alone would delete it as well.
    std::string foreign = add_workmate_message(db_, other, "user", "f", std::nullopt, clock_).value().id;
    // Both chats received their last message at the same time, so the first entry gives the right
    // value whichever chat it is.
    std::string updated = get_workmate_chats(db_, "idea-1", false).value()[0].updated_at;

    // Another chat's message, or an unknown one, is refused and nothing goes.
    EXPECT_EQ(delete_workmate_messages_from(db_, chat, foreign).error(), "Query returned no rows");
    EXPECT_EQ(delete_workmate_messages_from(db_, chat, "unknown").error(), "Query returned no rows");
    EXPECT_EQ(contents(chat).size(), c.times.size());

    ASSERT_TRUE(delete_workmate_messages_from(db_, chat, ids[c.cut]));
    EXPECT_EQ(contents(chat), c.left);
    EXPECT_EQ(contents(other), std::vector<std::string>{"f"});
    EXPECT_EQ(get_workmate_chats(db_, "idea-1", false).value().size(), 2u);
    EXPECT_EQ(get_workmate_chats(db_, "idea-1", false).value()[0].updated_at, updated);
  }
}

}  // namespace
