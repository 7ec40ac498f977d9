/*
 * Sends canvas commands through the dispatcher as named requests with JSON arguments and checks
 * the JSON or the error that comes back. A request passes from the command table through the
 * argument reader to the canvas code, which works on the database in the application state and on
 * a fake host. Besides the answers, the tests check what must stay unchanged after a refusal:
 * stored records, emitted events and files.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "main/app_state.h"
#include "main/bindings/canvas_bindings.h"
#include "main/dispatcher.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "support/temp_dir.h"

namespace {

// Registers nothing but the canvas commands, so the count and the modes checked below belong to
// this group alone.
CommandTable canvas_table() {
  CommandTable table;
  register_canvas_commands(table);
  return table;
}

class CanvasCommands : public ::testing::Test {
 protected:
  CanvasCommands() : state_(init_database().value(), std::nullopt), dispatcher_(canvas_table()) {}

  // Turns the callback into a return value. The callback refers to the local promise, so the
  // function must not leave before the answer has arrived, and get() blocks until then. A command
  // has to answer exactly once: a second set_value would throw, and no answer would hang the test.
  // When dispatch returns false, nothing waits and "unhandled" is returned.
  Result<Json> call(std::string name, Json args, bool raw_bytes = false) {
    std::promise<Result<Json>> answer;
    CommandRequest request{std::move(name), {std::move(args), raw_bytes},
                           [&](Result<Json> r) { answer.set_value(std::move(r)); }};
    if (!dispatcher_.dispatch(std::move(request), {state_, host_})) return fail("unhandled");
    return answer.get_future().get();
  }

  // Declared first so that the data home is in place when the constructor opens the database for
  // state_. Members are destroyed in reverse, so the database goes before its folder does.
  ScopedDataHome home_;
  AppState state_;
  FakeHost host_;
  Dispatcher dispatcher_;
};

TEST_F(CanvasCommands, TheTableHoldsTheCanvasCommandsInTheirModes) {
  const CommandTable& table = dispatcher_.table();
  // Adding or dropping a command fails here and calls for a decision about its mode in the set
  // below.
  EXPECT_EQ(table.size(), 26u);
  const std::set<std::string> tasks = {"create_idea", "update_idea", "get_all_ideas", "list_idea_cards", "get_whole_idea"};
  for (const Command& command : table) {
    bool task = tasks.contains(command.name);
    EXPECT_EQ(command.mode, task ? CommandMode::task : CommandMode::main_thread) << command.name;
  }
}

TEST_F(CanvasCommands, CreateListAndUpdateKeepTheRecordShape) {
  // "YWJj" is base64 for the three bytes "abc", matching the size given. A null groupId is
  // accepted and means no group.
  Json created = call("create_idea", Json{{"content", "{\"text\":\"hi\"}"},
                                          {"attachments", Json::array({Json{{"filename", "a.png"},
                                                                            {"mimeType", "image/png"},
                                                                            {"data", "YWJj"},
                                                                            {"size", 3}}})},
                                          {"groupId", nullptr}})
                     .value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : created.items()) keys.push_back(key);
  // Comparing vectors pins the order of the keys as well as their names. The order is not
  // alphabetical, so it depends on Json keeping the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "content", "group_id", "created_at", "updated_at", "attachments"}));
  EXPECT_TRUE(created["group_id"].is_null());
  EXPECT_EQ(created["attachments"][0]["file_type"], "image");
  auto events = host_.take_events();
  ASSERT_EQ(events.size(), 1u);
  // The single event carries the same record that the caller receives.
  EXPECT_EQ(events[0].payload, created);

  // A command without arguments runs whatever the call carries.
  EXPECT_EQ(call("get_all_ideas", Json(nullptr), true).value(), Json::array({created}));

  Json updated = call("update_idea", Json{{"id", created["id"]}, {"content", "new"}}).value();
  EXPECT_EQ(updated["content"], "new");
  // The update passes no attachments, and the ones already stored stay with the idea.
  EXPECT_EQ(updated["attachments"], created["attachments"]);
  EXPECT_EQ(call("update_idea", Json{{"id", "unknown"}, {"content", "x"}}).error(), "Query returned no rows");
  EXPECT_EQ(call("delete_idea", Json{{"id", created["id"]}}).value(), Json(nullptr));
}

TEST_F(CanvasCommands, UnreadableArgumentsStoreNothing) {
  const struct {
    const char* command;
    Json args;
    // The argument the error must name. A fault inside a list is reported under the list's own
    // key: the attachment without mimeType and size is reported as "attachments", the number among
    // the ids as "ids".
    const char* key;
  } cases[] = {
      {"create_idea", Json{{"content", "{}"}}, "attachments"},
      {"create_idea",
       Json{{"content", "{}"}, {"attachments", Json::array({Json{{"filename", "a"}, {"data", ""}}})}},
       "attachments"},
      {"create_idea", Json{{"content", "{}"}, {"attachments", Json::array()}, {"groupId", 5}}, "groupId"},
      {"update_ideas_group", Json{{"ids", Json::array({"a", 1})}}, "ids"},
      {"cleanup_paste_temp", Json{{"maxAgeSecs", -1}}, "maxAgeSecs"},
      {"cleanup_paste_temp", Json{{"maxAgeSecs", 1.5}}, "maxAgeSecs"},
      {"add_attachment", Json{{"ideaId", "i"}, {"data", ""}, {"filename", "f"}}, "fileType"},
      {"list_idea_cards", Json{{"limit", -1}}, "limit"},
      {"list_idea_cards", Json::object(), "limit"},
      {"get_whole_idea", Json{{"id", nullptr}}, "id"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command;
    EXPECT_TRUE(answer.error().starts_with(std::string("Invalid argument '") + c.key + "' for command '" + c.command))
        << answer.error();
  }
  // An empty list shows that none of the refused create_idea calls left a record behind, although
  // their content was readable.
  EXPECT_EQ(call("get_all_ideas", Json::object()).value(), Json::array());
  // Each argument is readable by itself here, so the error comes from their combination and lacks
  // the "Invalid argument" prefix.
  EXPECT_EQ(call("list_idea_cards", Json{{"limit", 5}, {"afterId", "a"}}).error(), "afterCreatedAt and afterId go together.");
  EXPECT_TRUE(host_.take_events().empty());
}

TEST_F(CanvasCommands, FileCommandsAnswerTextsNumbersAndNull) {
  // The steps share one file and depend on their order: it is read while it exists, then deleted,
  // and opening it last has to fail.
  Json pasted = call("save_pasted_file", Json{{"data", "YWJj"}, {"filename", "shot.png"}}).value();
  ASSERT_TRUE(pasted.is_string());
  EXPECT_EQ(call("read_file_as_base64", Json{{"path", pasted}}).value(), "YWJj");
  EXPECT_EQ(call("read_text_file", Json{{"path", pasted}}).value(), "abc");
  EXPECT_EQ(call("get_file_metadata", Json{{"path", pasted}}).value()["mediaType"], "image/png");
  // The file was written moments ago and is younger than 3600 seconds, so nothing is removed and
  // the deletion below still finds it.
  EXPECT_EQ(call("cleanup_paste_temp", Json{{"maxAgeSecs", 3600}}).value(), 0);
  EXPECT_EQ(call("delete_pasted_file", Json{{"path", pasted}}).value(), Json(nullptr));
  EXPECT_EQ(call("open_file", Json{{"path", pasted}}).error(),
            "Failed to resolve " + pasted.get<std::string>() + ": No such file or directory (os error 2)");
}

TEST_F(CanvasCommands, ClipboardTextComesFromTheHost) {
  host_.clipboard_text_value = "line one\nline two";
  EXPECT_EQ(call("read_clipboard_text", Json::object()).value(), "line one\nline two");
  // An empty clipboard answers with empty text and is not an error.
  host_.clipboard_text_value.clear();
  EXPECT_EQ(call("read_clipboard_text", Json::object()).value(), "");
  host_.failing.insert("clipboard_text");
  EXPECT_EQ(call("read_clipboard_text", Json::object()).error(), "clipboard_text failed");
}

TEST_F(CanvasCommands, APathWithANulIsRefusedBeforeItsExtensionIsChecked) {
  TempDir dir;
  // Known content in the file that a path cut off at the NUL would reach; it must still be there
  // after the refused save.
  write_file(dir / "profile", "keep me");
  // The text after the NUL passes the ".png" test; the system would see only ".../profile".
  std::string path = (dir / "profile").string() + std::string(1, '\0') + ".png";
  auto saved = call("save_base64_to_path", Json{{"data", "YWJj"}, {"path", path}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Invalid argument 'path' for command 'save_base64_to_path': the text holds a NUL "
                           "character, which no path or name may contain");
  EXPECT_EQ(read_file(dir / "profile"), "keep me");
  EXPECT_FALSE(call("read_text_file", Json{{"path", path}}));
}

TEST_F(CanvasCommands, NamesAreRefusedAboveTheirLength) {
  std::string longest(ArgReader::max_name_length, 'g');
  EXPECT_EQ(call("create_group", Json{{"name", longest}}).value()["name"], longest);
  // Characters, not bytes, are counted.
  EXPECT_TRUE(call("create_group", Json{{"name", std::string(ArgReader::max_name_length / 2, 'g') + [] {
                                           // Each of these characters takes two bytes in UTF-8.
                                           // With 250 letters before them the name has 500
                                           // characters but 750 bytes, so a limit counted in bytes
                                           // would refuse it.
                                           std::string umlauts;
                                           for (size_t i = 0; i < ArgReader::max_name_length / 2; ++i) umlauts += "\xC3\xA4";
                                           return umlauts;
                                         }()}}));
  auto refused = call("create_group", Json{{"name", longest + "g"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid argument 'name' for command 'create_group': the text has 501 characters; at "
                             "most 500 are allowed");
  // Two names were accepted, and the one with 501 characters left no group behind.
  EXPECT_EQ(call("get_all_groups", Json::object()).value().size(), 2u);
}

}  // namespace
