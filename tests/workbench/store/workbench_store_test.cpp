/*
 * Runs the store functions for workbenches, chats, messages and runs against a real temporary
 * database. The folder key ties much of it together: a workbench's workspace gives the key, and
 * chats are listed by that key rather than by the workbench that made them. Several tests write
 * rows directly with SQL to reach states the functions would not produce, then read them through
 * the store. Failures are compared by message, which separates a row that was not found from a
 * broken foreign key.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/temp_dir.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"
#include "workbench/support/workbench_db.h"

namespace {

WorkbenchWorkspaceRef folder_ref(const std::filesystem::path& path) { return {local_folder_provider, {path.string()}}; }

// GoogleTest builds a new fixture for each test, so the database, the folders and the idea are not
// shared between tests.
class WorkbenchStore : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir folders;
  // Must stay declared after db: members are initialized in declaration order, and this one
  // inserts a row through it. Workbenches need an existing idea to refer to.
  std::string idea = db.add_idea();

  Workbench workbench(const std::filesystem::path& folder) {
    auto created = create_workbench_record(db.guarded(), idea, "W", folder_ref(folder), default_ui_state());
    EXPECT_TRUE(created) << created.error();
    return *created;
  }
  Guarded<Database>& g() { return db.guarded(); }
};

}  // namespace

// An unknown workbench is reported by the lookup as a query without rows, while an unknown idea is
// reported by the foreign key when the row is inserted.
TEST_F(WorkbenchStore, CreatesLoadsAndRefusesUnknownIdeasAndIds) {
  Workbench created = workbench("");
  EXPECT_EQ(created.created_at, created.updated_at);
  EXPECT_EQ(created.workspace_key, "");
  EXPECT_FALSE(created.missing);
  EXPECT_EQ(load_workbench(g(), created.id)->title, "W");
  EXPECT_EQ(load_workbench(g(), "nope").error(), "Query returned no rows");
  EXPECT_EQ(update_workbench_workspace(g(), "nope", "T", folder_ref("/x")).error(), "Query returned no rows");
  auto orphan = create_workbench_record(g(), "no-idea", "W", WorkbenchWorkspaceRef{}, default_ui_state());
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
}

// Relinking moves no chat. The second workbench sees one chat while linked to "a", none after
// moving to "b", and the same one again once it returns to "a".
TEST_F(WorkbenchStore, ChatsBelongToTheFolderAndFollowARelink) {
  std::filesystem::create_directories(folders / "a");
  std::filesystem::create_directories(folders / "b");
  Workbench first = workbench(folders / "a");
  Workbench second = workbench(folders / "a");
  auto chat = insert_workbench_chat(g(), first.id, "");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->title, "");
  EXPECT_FALSE(chat->archived);
  // The other workbench of the folder lists the same chat.
  auto listed = list_workbench_chats(g(), second.id, false);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, chat->id);

  auto relinked = update_workbench_workspace(g(), second.id, "b", folder_ref(folders / "b"));
  ASSERT_TRUE(relinked);
  EXPECT_EQ(relinked->created_at, second.created_at);
  EXPECT_EQ(relinked->title, "b");
  EXPECT_TRUE(list_workbench_chats(g(), second.id, false)->empty());
  ASSERT_TRUE(update_workbench_workspace(g(), second.id, "a", folder_ref(folders / "a")));
  EXPECT_EQ(list_workbench_chats(g(), second.id, false)->size(), 1u);

  EXPECT_EQ(list_workbench_chats(g(), "nope", false).error(), "Query returned no rows");
  EXPECT_EQ(insert_workbench_chat(g(), "nope", "x").error(), "Query returned no rows");
  // Still the one chat from above, so the refused insert left no row behind.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM workbench_chats"), "1");
}

// Chats of unlinked workbenches meet under the empty key, so the chat made for the first is also
// found for the second.
TEST_F(WorkbenchStore, FirstOrNewChatTakesTheNewestOpenChatOrMakesOne) {
  Workbench unlinked = workbench("");
  Workbench other_unlinked = workbench("");
  auto made = first_or_new_chat(g(), unlinked.id);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, "New Chat");
  // Workbenches without a folder share the empty key, and with it this chat.
  EXPECT_EQ(first_or_new_chat(g(), other_unlinked.id)->id, made->id);

  auto newer = insert_workbench_chat(g(), unlinked.id, "newer");
  ASSERT_TRUE(newer);
  {
    // touch_workbench_chat takes the bare database, so the caller has to hold the lock. The inner
    // block gives it back before the calls below lock the database again.
    auto held = g().lock();
    // A far future time makes this chat the newest whatever the clock gave the two chats when they
    // were created.
    ASSERT_TRUE(touch_workbench_chat(**held, newer->id, "9999-01-01T00:00:00+00:00"));
    // Touching a chat that does not exist is a success that changes nothing.
    ASSERT_TRUE(touch_workbench_chat(**held, "no-such-chat", "t"));
  }
  EXPECT_EQ(first_or_new_chat(g(), unlinked.id)->id, newer->id);
  // With both chats archived no open one is left, so the next call has to make a third.
  db.exec("UPDATE workbench_chats SET archived = 1");
  auto fresh = first_or_new_chat(g(), unlinked.id);
  EXPECT_NE(fresh->id, made->id);
  EXPECT_EQ(fresh->title, "New Chat");
  // The flag selects one group or the other and does not widen the list: of three chats, true
  // gives the two archived ones and false only the fresh one.
  EXPECT_EQ(list_workbench_chats(g(), unlinked.id, true)->size(), 2u);
  EXPECT_EQ(list_workbench_chats(g(), unlinked.id, false)->size(), 1u);
}

// The copy keeps the title, the folder and the view settings but drops the selected run and chat.
// The source row keeps its own selection.
TEST_F(WorkbenchStore, DuplicateCopiesTheDecodedRecordAndClearsTheSelection) {
  Workbench source = workbench(folders.path());
  // Written as SQL so that the stored state holds a selection and a non-default access mode before
  // the copy is made.
  db.exec(R"(UPDATE workbenches SET ui_state_json = '{"openTabs":["a"],"selectedAgent":"codex","selectedRunId":"r",)"
          R"("selectedChatId":"c","accessMode":"open"}' WHERE id = ')" + source.id + "'");
  auto copy = duplicate_workbench_record(g(), source.id);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->id, source.id);
  EXPECT_EQ(copy->title, source.title);
  EXPECT_EQ(copy->workspace_key, source.workspace_key);
  EXPECT_EQ(copy->ui_state.open_tabs, std::vector<std::string>{"a"});
  EXPECT_EQ(copy->ui_state.access_mode, "open");
  EXPECT_FALSE(copy->ui_state.selected_run_id);
  EXPECT_FALSE(copy->ui_state.selected_chat_id);
  EXPECT_EQ(load_workbench(g(), source.id)->ui_state.selected_run_id, "r");
  EXPECT_EQ(duplicate_workbench_record(g(), "nope").error(), "Query returned no rows");
}

// A link and its target share one key, so both workbenches are found. The row whose workspace text
// is unreadable has the empty key and is therefore found together with the unlinked one.
TEST_F(WorkbenchStore, FindsEveryWorkbenchOfAFolder) {
  std::filesystem::create_directories(folders / "proj");
  std::filesystem::create_symlink(folders / "proj", folders / "link");
  Workbench direct = workbench(folders / "proj");
  Workbench through_link = workbench(folders / "link");
  Workbench unlinked = workbench("");
  db.exec("INSERT INTO workbenches VALUES ('broken', '" + idea + "', 'T', 'oops', '{}', 't', 't')");
  auto ids = workbench_ids_for_workspace_key(g(), direct.workspace_key);
  ASSERT_TRUE(ids);
  // Both sides are sorted, so the test does not depend on the order in which the ids are returned.
  std::sort(ids->begin(), ids->end());
  std::vector<std::string> expected{direct.id, through_link.id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*ids, expected);
  auto empty_key = workbench_ids_for_workspace_key(g(), "");
  std::sort(empty_key->begin(), empty_key->end());
  std::vector<std::string> unlinked_ids{"broken", unlinked.id};
  std::sort(unlinked_ids.begin(), unlinked_ids.end());
  EXPECT_EQ(*empty_key, unlinked_ids);
}

// Adding a message sets the chat's updated_at to the message's created_at, which moves the chat up
// among the newest.
TEST_F(WorkbenchStore, MessagesTouchTheirChatAndUpdatesReplaceMetadata) {
  Workbench wb = workbench("");
  WorkbenchChat chat = insert_workbench_chat(g(), wb.id, "c").value();
  auto user = insert_workbench_message(g(), chat.id, "user", "hello", std::nullopt);
  ASSERT_TRUE(user);
  EXPECT_EQ(load_workbench_chat(g(), chat.id)->updated_at, user->created_at);
  auto assistant = insert_workbench_message(g(), chat.id, "assistant", "", R"({"runId":"r"})");
  ASSERT_TRUE(assistant);
  // Passing no metadata here erases what was stored, unlike a run's status update, where an
  // omitted value is kept.
  auto updated = update_workbench_message(g(), assistant->id, "done", std::nullopt);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->content, "done");
  EXPECT_FALSE(updated->metadata);
  auto listed = list_workbench_messages(g(), chat.id);
  ASSERT_EQ(listed->size(), 2u);
  // An unknown chat gives an empty list, not an error, whereas listing the chats of an unknown
  // workbench fails.
  EXPECT_TRUE(list_workbench_messages(g(), "nope")->empty());
  EXPECT_EQ(update_workbench_message(g(), "nope", "x", std::nullopt).error(), "Query returned no rows");
  auto foreign = insert_workbench_message(g(), "no-chat", "user", "x", std::nullopt);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "FOREIGN KEY constraint failed");
}

// An omitted session or summary means "leave as it is": "s1" and "Working" are set with the status
// "running" and are still there after "completed" is written without them.
TEST_F(WorkbenchStore, RunsAreQueuedUnderTheFolderKeyAndKeepOmittedValues) {
  std::filesystem::create_directories(folders / "p");
  Workbench wb = workbench(folders / "p");
  // The message id "u" belongs to no stored message; the run keeps it as given.
  auto run = insert_workbench_run(g(), wb.id, std::nullopt, "u", std::nullopt, "do it");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, "queued");
  EXPECT_EQ(run->provider, "codex");
  EXPECT_EQ(run->workspace_key, wb.workspace_key);
  EXPECT_EQ(run->created_at, run->updated_at);
  EXPECT_FALSE(run->session_id);

  auto started = update_workbench_run_status(g(), run->id, "running", "s1", "Working");
  ASSERT_TRUE(started);
  auto completed = update_workbench_run_status(g(), run->id, "completed", std::nullopt, std::nullopt);
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->status, "completed");
  EXPECT_EQ(completed->session_id, "s1");
  EXPECT_EQ(completed->summary, "Working");
  EXPECT_EQ(completed->created_at, run->created_at);

  EXPECT_EQ(insert_workbench_run(g(), "nope", std::nullopt, std::nullopt, std::nullopt, "p").error(),
            "Query returned no rows");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM workbench_runs"), "1");
  EXPECT_EQ(load_workbench_run(g(), "nope").error(), "Query returned no rows");
  // Inserted with sequence 2 first, so finding "e1" at the front shows that the list does not
  // simply follow insertion order.
  db.exec("INSERT INTO workbench_run_events VALUES ('e2', '" + run->id + "', 2, 'b', '{}', 't'), ('e1', '" + run->id +
          "', 1, 'a', '{}', 't')");
  auto events = list_run_events(g(), run->id);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ(events->front().id, "e1");
  EXPECT_TRUE(list_run_events(g(), "none")->empty());
}

// An exception that passes through a held lock marks the guarded database as poisoned. Later calls
// then return an error instead of working on data that may be half changed.
TEST_F(WorkbenchStore, AFailedHolderLeavesTheDatabaseUnusable) {
  Workbench wb = workbench("");
  try {
    // The handle has to live inside the try block, so that it is destroyed while the exception is
    // unwinding the stack.
    auto held = g().lock();
    throw std::runtime_error("failure while holding the database");
  } catch (const std::runtime_error&) {
  }
  auto loaded = load_workbench(g(), wb.id);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), poisoned_lock_text);
}
