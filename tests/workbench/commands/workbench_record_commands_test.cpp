/*
 * Checks the commands that create, list, relink and delete Workbenches, chats, messages and runs,
 * calling them directly on a test database. A fake host collects the events they send, and a
 * recording callback stands in for stopping a session, so the tests can see who was told and
 * whether the stop came first. Many checks turn on chats and runs belonging to a folder:
 * Workbenches with the same workspace key share them. Timestamps are set by hand in SQL where the
 * order of rows matters, since rows made in quick succession may not differ.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"
#include "workbench/commands/workbench_record_commands.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

namespace fs = std::filesystem;

namespace {

// Member order matters: idea is filled by a call on db, so db has to be declared before it.
class RecordCommands : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir dir;
  FakeHost host;
  std::string idea = db.add_idea();
  std::vector<std::string> stops;
  // Notes each call as "id: reason" and reports success, so a test can count the stops as well as
  // read them.
  StopWorkbenchSession stop = [this](const std::string& id, std::string_view reason) -> Status {
    stops.push_back(id + ": " + std::string(reason));
    return {};
  };
  Guarded<Database>& g() { return db.guarded(); }

  // Taking the events empties the host's list, so each call sees just what happened since the last
  // one.
  std::vector<std::string> chat_events() {
    std::vector<std::string> out;
    for (auto& event : host.take_events())
      out.push_back(event.name + " " + event.payload["kind"].get<std::string>() + " " +
                    event.payload["workbenchId"].get<std::string>());
    return out;
  }
};

}  // namespace

TEST_F(RecordCommands, NewWorkbenchesAreUnlinkedAndListedOldestFirst) {
  auto first = create_workbench(g(), idea);
  auto second = create_workbench(g(), idea);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->title, "Workbench");
  // An empty key means no folder is linked.
  EXPECT_EQ(first->workspace_key, "");
  EXPECT_FALSE(first->missing);
  // Dates the second Workbench back, so that it must come first: the list goes by created_at and
  // not by the order of insertion.
  db.exec("UPDATE workbenches SET created_at = '2000-01-01T00:00:00+00:00' WHERE id = '" + second->id + "'");
  auto listed = get_workbenches(g(), idea);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->front().id, second->id);
  // Listing for an unknown idea is merely empty, while creating for one fails on the foreign key.
  EXPECT_TRUE(get_workbenches(g(), "unknown")->empty());
  EXPECT_EQ(create_workbench(g(), "unknown").error(), "FOREIGN KEY constraint failed");
}

TEST_F(RecordCommands, UiStateUpdatesForceTheAgentAndTheSidebarChoice) {
  Workbench wb = create_workbench(g(), idea).value();
  struct Case {
    const char* sidebar;
    // The match is exact: "Explorer" with a capital falls back to "chats", just like an unknown or
    // empty choice.
    const char* stored;
  } cases[] = {{"explorer", "explorer"}, {"Explorer", "chats"}, {"files", "chats"}, {"", "chats"}};
  for (const Case& c : cases) {
    WorkbenchUiState state = default_ui_state();
    // Set to another agent on purpose; the stored JSON checked after the loop must say "codex".
    state.selected_agent = "claude";
    state.sidebar_view = c.sidebar;
    auto updated = update_workbench_ui_state(g(), wb.id, state);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->ui_state.sidebar_view, c.stored);
    EXPECT_EQ(updated->created_at, wb.created_at);
  }
  // Looks into the row itself, which shows that the forced agent was stored and not just returned.
  EXPECT_NE(db.scalar("SELECT ui_state_json FROM workbenches WHERE id = '" + wb.id + "'").find("\"selectedAgent\":\"codex\""),
            std::string::npos);
  EXPECT_EQ(update_workbench_ui_state(g(), "nope", default_ui_state()).error(), "Query returned no rows");
  WorkbenchUiState snapshot = default_ui_state();
  snapshot.sidebar_view = "files";
  // Restoring from a snapshot keeps what it is given: "files" is not turned into "chats", and an
  // empty title stays empty where create_workbench would put "Workbench".
  auto restored = create_workbench_from_snapshot(g(), idea, "", WorkbenchWorkspaceRef{}, snapshot);
  EXPECT_EQ(restored->ui_state.sidebar_view, "files");
  EXPECT_EQ(restored->title, "");
}

TEST_F(RecordCommands, RelinkRefusesTheRootAndGitFolders) {
  Workbench wb = create_workbench(g(), idea).value();
  // The hooks folder lets the table try a path inside .git as well as .git itself.
  fs::create_directories(dir / "repo" / ".git" / "hooks");
  // Spelt with a capital, so the name must be compared without regard to case.
  fs::create_directories(dir / "other" / ".Git");
  // The link's own name gives nothing away, so the folder has to be resolved before it is judged.
  // The error still shows the path as the caller gave it.
  fs::create_directory_symlink(dir / "repo" / ".git", dir / "meta");
  fs::create_directory_symlink("/", dir / "top");
  init_bare(dir / "shared");
  const struct {
    std::string folder;
    std::string error;
  } cases[] = {
      {"/", "Workbench cannot be linked to the file system root."},
      {(dir / "top").string(), "Workbench cannot be linked to the file system root."},
      {(dir / "repo" / ".git").string(), "Workbench cannot be linked to a .git folder: " + (dir / "repo" / ".git").string()},
      {(dir / "repo" / ".git" / "hooks").string(), "Workbench cannot be linked to a .git folder: " + (dir / "repo" / ".git" / "hooks").string()},
      {(dir / "other" / ".Git").string(), "Workbench cannot be linked to a .git folder: " + (dir / "other" / ".Git").string()},
      {(dir / "meta").string(), "Workbench cannot be linked to a .git folder: " + (dir / "meta").string()},
      {(dir / "shared").string(), "Workbench cannot be linked to a bare repository: " + (dir / "shared").string()},
      {(dir / "shared" / "hooks").string(), "Workbench cannot be linked to a bare repository: " + (dir / "shared" / "hooks").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(relink_workbench(g(), stop, wb.id, c.folder).error(), c.error);
  }
  // None of the refused folders may have been stored.
  EXPECT_TRUE(load_workbench(g(), wb.id).value().workspace.locator.path.empty());
  // A folder beside a repository's own, or named like it in part, links as before.
  fs::create_directories(dir / "repo" / ".github");
  EXPECT_TRUE(relink_workbench(g(), stop, wb.id, (dir / "repo").string()));
  EXPECT_TRUE(relink_workbench(g(), stop, wb.id, (dir / "repo" / ".github").string()));
}

TEST_F(RecordCommands, RelinkStopsTheSessionFirstAndTakesTheFolderName) {
  fs::create_directories(dir / "My App");
  Workbench wb = create_workbench(g(), idea).value();
  // With the slash at the end, taking the text after the last slash would give an empty title. The
  // path is stored as given, slash included, while the key is the canonical path, so different
  // spellings of a folder get the same key.
  auto relinked = relink_workbench(g(), stop, wb.id, (dir / "My App").string() + "/");
  ASSERT_TRUE(relinked) << relinked.error();
  EXPECT_EQ(relinked->title, "My App");
  EXPECT_EQ(relinked->workspace.locator.path, (dir / "My App").string() + "/");
  EXPECT_EQ(relinked->workspace_key, fs::canonical(dir / "My App").string());
  // This byte is not valid UTF-8, so the folder's name cannot serve as a title and "Workbench" is
  // used.
  fs::create_directories(dir / "\xff");
  EXPECT_EQ(relink_workbench(g(), stop, wb.id, (dir / "\xff").string()).value().title, "Workbench");
  write_file(dir / "file.txt", "x");
  EXPECT_EQ(relink_workbench(g(), stop, wb.id, (dir / "file.txt").string()).error(),
            "Folder does not exist: " + (dir / "file.txt").string());
  EXPECT_EQ(relink_workbench(g(), stop, "nope", dir.path().string()).error(), "Query returned no rows");
  // Four calls, four stops: the session is stopped even where the folder turns out to be a file or
  // the Workbench is unknown, because the stop comes before those checks.
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops[0], wb.id + ": Run interrupted because the Workbench folder was relinked.");

  // A stop that fails ends the relink with its own error.
  StopWorkbenchSession refusing = [](const std::string&, std::string_view) -> Status { return fail("sessions unusable"); };
  EXPECT_EQ(relink_workbench(g(), refusing, wb.id, dir.path().string()).error(), "sessions unusable");
  // Still the title from the relink before; the temporary folder's name here would mean the row
  // was written despite the failed stop.
  EXPECT_EQ(load_workbench(g(), wb.id)->title, "Workbench");
}

TEST_F(RecordCommands, DeletingAWorkbenchKeepsTheFoldersChatsForTheOthers) {
  Workbench gone = create_workbench(g(), idea).value();
  Workbench stays = create_workbench(g(), idea).value();
  // Both Workbenches are unlinked and so share the empty key, which is enough for them to share
  // this chat.
  WorkbenchChat chat = insert_workbench_chat(g(), gone.id, "shared").value();
  ASSERT_TRUE(delete_workbench(g(), stop, gone.id));
  // Deleting a Workbench that is already gone succeeds too.
  ASSERT_TRUE(delete_workbench(g(), stop, gone.id));
  EXPECT_EQ(stops[0], gone.id + ": Run interrupted because the Workbench was deleted.");
  EXPECT_EQ(get_workbench_chats(g(), stays.id, false)->front().id, chat.id);
}

TEST_F(RecordCommands, ChatChangesAreAnnouncedToEveryWorkbenchOfTheFolder) {
  fs::create_directories(dir / "proj");
  Workbench a = linked_workbench(g(), idea, dir / "proj");
  Workbench b = linked_workbench(g(), idea, dir / "proj");
  // The events come in the order of the Workbench ids. These are not known beforehand, so the
  // expected order is worked out here.
  std::vector<std::string> sorted{a.id, b.id};
  std::sort(sorted.begin(), sorted.end());
  auto chat = create_workbench_chat(g(), host, a.id, "");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat_events(), (std::vector<std::string>{"workbench-chat-updated created " + sorted[0],
                                                     "workbench-chat-updated created " + sorted[1]}));
  ASSERT_TRUE(set_workbench_chat_archived(g(), host, chat->id, true));
  // Taken whole this time, because the payload's chat is checked too.
  auto events = host.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["kind"], "updated");
  EXPECT_EQ(events[0].payload["chat"]["archived"], true);
  // rfind from position 0 that yields 0 is a test for a prefix. It pins the order of the keys and
  // the spelling of created_at in the event.
  EXPECT_EQ(json_dump(events[0].payload).rfind(R"({"chat":{"archived":true,"created_at":)", 0), 0u);
  EXPECT_EQ(get_workbench_chats(g(), b.id, true)->size(), 1u);
  ASSERT_TRUE(update_workbench_chat_title(g(), host, chat->id, ""));
  EXPECT_EQ(load_workbench_chat(g(), chat->id)->title, "");
  // Clears the events of the title change, so that the check after the failed one sees only what
  // that one sent.
  host.take_events();
  EXPECT_EQ(update_workbench_chat_title(g(), host, "nope", "x").error(), "Query returned no rows");
  EXPECT_TRUE(host.take_events().empty());

  // Nobody links the chat's folder any more: nobody is told.
  ASSERT_TRUE(delete_workbench(g(), stop, a.id));
  ASSERT_TRUE(delete_workbench(g(), stop, b.id));
  // The chat outlives its Workbenches and can still be changed.
  ASSERT_TRUE(set_workbench_chat_archived(g(), host, chat->id, false));
  EXPECT_TRUE(host.take_events().empty());
}

TEST_F(RecordCommands, ListingOpenChatsMakesOneAndDeletingTakesItsRunsAndMessages) {
  Workbench wb = create_workbench(g(), idea).value();
  // There is no chat yet, so asking for the open ones creates "New Chat" and returns it.
  auto chats = get_workbench_chats(g(), wb.id, false);
  ASSERT_EQ(chats->size(), 1u);
  WorkbenchChat chat = chats->front();
  EXPECT_EQ(chat.title, "New Chat");
  auto message = insert_workbench_message(g(), chat.id, "user", "hi", std::nullopt);
  auto run = insert_workbench_run(g(), wb.id, chat.id, message->id, std::nullopt, "hi");
  // Gives the run an event, so the deletion has to reach down from chat to run to event.
  db.exec("INSERT INTO workbench_run_events VALUES ('e', '" + run->id + "', 1, 'run.queued', '{}', 't')");
  std::vector<std::string> ended;
  ASSERT_TRUE(delete_workbench_chat(g(), host, [&](const WorkbenchChat& c) { ended.push_back(c.id); }, chat.id));
  EXPECT_EQ(ended, std::vector<std::string>{chat.id});
  // The counts come back as strings, so adding them joins them: four empty tables read "0000".
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM workbench_runs") + db.scalar("SELECT COUNT(*) FROM workbench_messages") +
                db.scalar("SELECT COUNT(*) FROM workbench_run_events") + db.scalar("SELECT COUNT(*) FROM workbench_chats"),
            "0000");
  auto events = host.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["kind"], "deleted");
  EXPECT_EQ(events[0].payload["chat"]["id"], chat.id);
  EXPECT_EQ(delete_workbench_chat(g(), host, [](const WorkbenchChat&) {}, chat.id).error(), "Query returned no rows");
  // The list is empty again and a fresh chat is made, hence an id unlike the deleted one.
  EXPECT_NE(get_workbench_chats(g(), wb.id, false)->front().id, chat.id);
}

TEST_F(RecordCommands, CuttingAChatBackDeletesFromTheMessagesTimeOn) {
  Workbench wb = create_workbench(g(), idea).value();
  WorkbenchChat chat = insert_workbench_chat(g(), wb.id, "c").value();
  WorkbenchChat other = insert_workbench_chat(g(), wb.id, "o").value();
  // m2 and m2b share the time t2, and x9 is later than all of them but sits in another chat.
  db.exec("INSERT INTO workbench_messages VALUES ('m1', '" + chat.id + "', 'user', 'a', NULL, 't1'), ('m2', '" + chat.id +
          "', 'assistant', 'b', NULL, 't2'), ('m2b', '" + chat.id + "', 'user', 'c', NULL, 't2'), ('m3', '" + chat.id +
          "', 'user', 'd', NULL, 't3'), ('x9', '" + other.id + "', 'user', 'e', NULL, 't9')");
  // Cutting at m2b also takes m2, which has the same time, and the later m3. m1 is earlier and x9
  // belongs elsewhere, so these two stay.
  ASSERT_TRUE(delete_workbench_messages_from(g(), chat.id, "m2b"));
  EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM (SELECT id FROM workbench_messages ORDER BY id)"), "m1,x9");
  // The message is looked up within the chat, so one from another chat counts as missing.
  EXPECT_EQ(delete_workbench_messages_from(g(), chat.id, "x9").error(), "Query returned no rows");
  EXPECT_EQ(load_workbench_chat(g(), chat.id)->updated_at, chat.updated_at);
}

TEST_F(RecordCommands, RunsAreListedForTheWholeFolderNewestFirst) {
  fs::create_directories(dir / "proj");
  Workbench a = linked_workbench(g(), idea, dir / "proj");
  Workbench b = linked_workbench(g(), idea, dir / "proj");
  auto old_run = insert_workbench_run(g(), a.id, std::nullopt, std::nullopt, std::nullopt, "old");
  auto new_run = insert_workbench_run(g(), b.id, std::nullopt, std::nullopt, std::nullopt, "new");
  // Times are compared as text, and "2000" sorts before a present-day timestamp, which makes this
  // run the older one.
  db.exec("UPDATE workbench_runs SET created_at = '2000' WHERE id = '" + old_run->id + "'");
  auto runs = get_workbench_runs(g(), a.id);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 2u);
  // Asked through the first Workbench, the list starts with the run of the second, as both link
  // the same folder.
  EXPECT_EQ((*runs)[0]["id"], new_run->id);
  EXPECT_EQ(get_workbench_runs(g(), "nope").error(), "Query returned no rows");
}
