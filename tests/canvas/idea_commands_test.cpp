/*
 * Tests the commands that create, change, move and delete ideas and groups against the fixture's
 * database, attachment folder and fake host. Most tests create records, run one command and read
 * the state back through get_all_ideas or get_all_groups, so that a failed command can be shown to
 * have changed nothing. Commands on several ideas succeed or fail as a whole. Creating an idea
 * also sends an event to the host, which some tests drain first so that later checks see only new
 * events.
 */
#include "canvas/idea_commands.h"

#include <gtest/gtest.h>

#include "canvas/group_commands.h"
#include "canvas_fixture.h"
#include "core/base64.h"

namespace {

// Order and repeated entries are kept, which the move test relies on when it passes the same id
// twice.
std::vector<std::string> ids_of(const std::vector<Idea>& ideas) {
  std::vector<std::string> out;
  for (const Idea& idea : ideas) out.push_back(idea.id);
  return out;
}

// The kinds are tried in the order image, video, audio, and each looks at both the MIME type and
// the data header. So "audio/mpeg" with a video header is a video, because video is asked about
// first. Matching is by case-sensitive prefix: "Image/PNG" and "audio" without its slash are plain
// files, while "data:imagery" passes as an image.
TEST(UploadFileType, ImageThenVideoThenAudioByMimeOrDataHeader) {
  const struct {
    const char* mime;
    const char* data;
    const char* type;
  } cases[] = {
      {"image/png", "AAAA", "image"},
      {"", "data:audio/webm;base64,AAAA", "audio"},
      {"video/mp4", "data:image/jpeg;base64,AAAA", "image"},
      {"audio/mpeg", "data:video/mp4;base64,AAAA", "video"},
      {"Image/PNG", "AAAA", "file"},
      {"application/pdf", "AAAA", "file"},
      {"audio", "AAAA", "file"},
      {"", "data:imag", "file"},
      {"", "data:imagery", "image"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::upload_file_type({"f", c.mime, c.data}), c.type) << c.mime << " " << c.data;
}

// Empty strings are valid values and the extra "size" member is ignored, but a missing member or a
// number in place of a string is an error.
TEST(ReadAttachmentUpload, NeedsThreeStringsAndIgnoresTheRest) {
  auto upload = read_attachment_upload(Json{{"filename", "a.png"}, {"mimeType", ""}, {"data", ""}, {"size", 3}});
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->filename, "a.png");
  EXPECT_EQ(read_attachment_upload(Json{{"filename", "a"}, {"data", ""}}).error(), "missing field `mimeType`");
  EXPECT_FALSE(read_attachment_upload(Json{{"filename", 1}, {"mimeType", ""}, {"data", ""}}));
}

using IdeaCommands = CanvasTest;

TEST_F(IdeaCommands, CreateStoresTheGoodUploadsAndAnnouncesTheIdea) {
  // Capture has to start before the command runs, since the failed upload is reported on stderr
  // and not in the returned value.
  testing::internal::CaptureStderr();
  std::vector<AttachmentUpload> uploads = {
      {"one.png", "image/png", base64_encode("first")},
      {"two.txt", "text/plain", "not base64!"},
      {"three.webm", "", "data:audio/webm;base64," + base64_encode("third")},
  };
  Idea idea = create_idea(db_, host_, "plain text, not JSON", uploads, std::nullopt).value();
  std::string errors = testing::internal::GetCapturedStderr();
  // The offset counts from zero: in "not base64!" the space, character code 32, is at index 3.
  // This upload is skipped while its neighbours are still stored, which leaves two attachments.
  EXPECT_EQ(errors, "Failed to save attachment two.txt: Base64 decode error: Invalid symbol 32, offset 3.\n");

  ASSERT_EQ(idea.attachments.size(), 2u);
  EXPECT_EQ(idea.attachments[0].file_type, "image");
  // The MIME type of this upload is empty, so "audio" can only come from its data header.
  EXPECT_EQ(idea.attachments[1].file_type, "audio");
  EXPECT_EQ(read_file(idea.attachments[1].file_path), "third");
  EXPECT_FALSE(idea.group_id);
  auto events = host_.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "idea_created");
  EXPECT_EQ(events[0].payload, to_json(idea));
  EXPECT_EQ(get_all_ideas(db_).value().at(0).content, "plain text, not JSON");
}

TEST_F(IdeaCommands, CreateInAGroupThatDoesNotExistStoresNothing) {
  // The upload itself is valid base64, so the unknown group is the only reason for the failure.
  // Neither a row nor an event may remain.
  auto created = create_idea(db_, host_, "{}", {{"a.png", "image/png", "YWJj"}}, std::string("missing"));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(get_all_ideas(db_).value().empty());
  EXPECT_TRUE(host_.take_events().empty());
  EXPECT_FALSE(std::filesystem::exists(attachments() / "a.png"));
}

TEST_F(IdeaCommands, APoisonedLockFailsEveryCommand) {
  {
    // The inner block ends the guard's life after it has marked the lock as poisoned. Still held,
    // it would keep the commands below from taking the lock at all.
    auto held = db_.lock().value();
    held.poison();
  }
  EXPECT_EQ(create_idea(db_, host_, "{}", {}, std::nullopt).error(), poisoned_lock_text);
  EXPECT_EQ(get_all_ideas(db_).error(), poisoned_lock_text);
  EXPECT_EQ(get_all_groups(db_).error(), poisoned_lock_text);
}

TEST_F(IdeaCommands, UpdateReplacesTheContentAndStampsTheTime) {
  Idea idea = create_idea(db_, host_, "old", {{"a.png", "image/png", "YWJj"}}, std::nullopt).value();
  // Drops the event sent by the creation, so the empty check further down shows that updating
  // sends none.
  host_.take_events();
  Idea updated = update_idea(db_, idea.id, "new").value();
  EXPECT_EQ(updated.content, "new");
  EXPECT_EQ(updated.created_at, idea.created_at);
  EXPECT_GT(updated.updated_at, idea.updated_at);
  EXPECT_EQ(updated.attachments.size(), 1u);
  // Saving identical content still moves the time forward, so an update is not skipped when
  // nothing changed.
  EXPECT_GT(update_idea(db_, idea.id, "new").value().updated_at, updated.updated_at);
  EXPECT_TRUE(host_.take_events().empty());
  EXPECT_EQ(update_idea(db_, "unknown", "x").error(), no_rows_text);
}

TEST_F(IdeaCommands, MovingSeveralIdeasIsAllOrNothing) {
  Group group = create_group(db_, "G").value();
  Idea a = create_idea(db_, host_, "a", {}, std::nullopt).value();
  Idea b = create_idea(db_, host_, "b", {}, std::nullopt).value();

  // The valid id comes first, so its change may already have been made when the unknown one fails.
  // The checks below show that it was undone, the time stamp included.
  EXPECT_EQ(update_ideas_group(db_, {a.id, "unknown"}, group.id).error(), no_rows_text);
  // Ideas are listed newest first, so the one created first is at the back.
  Idea a_after = get_all_ideas(db_).value().back();
  EXPECT_FALSE(a_after.group_id);
  EXPECT_EQ(a_after.updated_at, a.updated_at);
  EXPECT_EQ(update_ideas_group(db_, {a.id}, std::string("missing")).error(), "FOREIGN KEY constraint failed");

  // The result follows the request, one entry per id given, even for a repeated one. The ideas of
  // one move share a single time stamp.
  auto moved = update_ideas_group(db_, {b.id, a.id, a.id}, group.id).value();
  EXPECT_EQ(ids_of(moved), (std::vector<std::string>{b.id, a.id, a.id}));
  EXPECT_EQ(moved[0].group_id, group.id);
  EXPECT_EQ(moved[0].updated_at, moved[1].updated_at);
  EXPECT_TRUE(update_ideas_group(db_, {}, group.id).value().empty());

  Idea single = update_idea_group(db_, a.id, std::nullopt).value();
  EXPECT_FALSE(single.group_id);
  EXPECT_EQ(update_idea_group(db_, "unknown", std::nullopt).error(), no_rows_text);
}

TEST_F(IdeaCommands, DeletingSeveralIdeasIsAllOrNothing) {
  Idea a = create_idea(db_, host_, "a", {{"a.png", "image/png", "YWJj"}}, std::nullopt).value();
  Idea b = create_idea(db_, host_, "b", {}, std::nullopt).value();
  // A chat that refers to the idea must neither block the deletion nor be deleted with it; its row
  // is counted at the end.
  exec("INSERT INTO workmate_chats (id, idea_id, created_at, updated_at) VALUES ('chat', '" + a.id + "', 't', 't')");

  EXPECT_EQ(delete_ideas(db_, {a.id, "unknown"}).error(), no_rows_text);
  // The first a.id deletes the row, so the second finds none and the whole call fails. Both ideas
  // are still there afterwards because the first deletion is rolled back.
  EXPECT_EQ(delete_ideas(db_, {a.id, a.id}).error(), no_rows_text);
  EXPECT_EQ(get_all_ideas(db_).value().size(), 2u);
  EXPECT_TRUE(delete_ideas(db_, {}));

  ASSERT_TRUE(delete_ideas(db_, {a.id, b.id}));
  EXPECT_TRUE(get_all_ideas(db_).value().empty());
  EXPECT_TRUE(std::filesystem::exists(a.attachments[0].file_path));  // files stay; rows go
  // This guard keeps the database locked until the test ends, so commands that take the lock
  // themselves must come before it.
  auto held = db_.lock().value();
  auto chats = held->prepare("SELECT count(*) FROM workmate_chats").value();
  ASSERT_TRUE(chats.step().value());
  EXPECT_EQ(chats.integer(0).value(), 1);
}

TEST_F(IdeaCommands, DeleteOneIdeaIgnoresAnUnknownId) {
  // Unlike delete_ideas, the single form treats an unknown id as success.
  EXPECT_TRUE(delete_idea(db_, "unknown"));
  Idea a = create_idea(db_, host_, "a", {}, std::nullopt).value();
  ASSERT_TRUE(delete_idea(db_, a.id));
  EXPECT_TRUE(get_all_ideas(db_).value().empty());
}

using GroupCommands = CanvasTest;

// Pairs each name with its stored position, in the order returned, so one comparison checks both
// sorting and numbering. The local variable keeps the groups alive for the whole loop.
std::vector<std::pair<std::string, int32_t>> listing(Guarded<Database>& db) {
  std::vector<std::pair<std::string, int32_t>> out;
  auto groups = get_all_groups(db).value();
  for (const Group& g : groups) out.emplace_back(g.name, g.order_index);
  return out;
}

TEST_F(GroupCommands, NewGroupsComeFirstAndPositionsKeepTheirGaps) {
  EXPECT_TRUE(get_all_groups(db_).value().empty());
  Group a = create_group(db_, "A").value();
  EXPECT_EQ(a.order_index, 0);
  Group b = create_group(db_, "B").value();
  Group c = create_group(db_, "C").value();
  using L = std::vector<std::pair<std::string, int32_t>>;
  // Each new group takes position 0 and pushes the others up by one, so after A, B and C the first
  // one stands at 2. Deleting B then leaves a gap at 1 instead of renumbering.
  EXPECT_EQ(listing(db_), (L{{"C", 0}, {"B", 1}, {"A", 2}}));
  ASSERT_TRUE(delete_group(db_, b.id));
  EXPECT_EQ(listing(db_), (L{{"C", 0}, {"A", 2}}));
  // A group's new position is its index in the given list. The unknown id changes no row but still
  // uses up index 1, so C lands on 2.
  ASSERT_TRUE(reorder_groups(db_, {a.id, "unknown", c.id}));
  EXPECT_EQ(listing(db_), (L{{"A", 0}, {"C", 2}}));
  EXPECT_TRUE(delete_group(db_, "unknown"));
  EXPECT_TRUE(reorder_groups(db_, {}));
  // The record a is a copy from the moment of creation, so it still says 0 whatever happened to
  // the row since.
  EXPECT_EQ(json_dump(to_json(a)), R"({"id":")" + a.id + R"(","name":"A","order_index":0})");
  EXPECT_EQ(create_group(db_, "A").value().name, "A");  // names need not be unique
}

TEST_F(GroupCommands, DeletingAGroupFreesItsIdeas) {
  Group g = create_group(db_, "G").value();
  Idea idea = create_idea(db_, host_, "a", {}, g.id).value();
  ASSERT_TRUE(delete_group(db_, g.id));
  Idea after = get_all_ideas(db_).value().at(0);
  EXPECT_FALSE(after.group_id);
  // Losing its group does not count as an edit of the idea, so updated_at stays, unlike a move
  // through update_idea_group.
  EXPECT_EQ(after.updated_at, idea.updated_at);
}

}  // namespace
