/*
 * Drives the workmate commands through the dispatcher, with JSON arguments going in and JSON or an
 * error text coming out. The fixture combines a database-backed application state, a fake host and
 * a dispatcher that knows only these commands, and call() turns the asynchronous answer into a
 * return value. The tests pin the parts callers depend on: key order, null handling, exact error
 * texts and the mode each command runs in.
 */
#include "main/bindings/workmate_bindings.h"

#include <gtest/gtest.h>

#include <future>

#include "main/app_state.h"
#include "main/dispatcher.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "workmate/codex/workmate_turn.h"
#include "support/temp_dir.h"

namespace {

// Holds the workmate commands alone, so a test can check the table's exact size and modes.
CommandTable workmate_table() {
  CommandTable table;
  register_workmate_commands(table);
  return table;
}

class WorkmateCommands : public ::testing::Test {
 protected:
  WorkmateCommands() : state_(init_database().value(), std::nullopt), dispatcher_(workmate_table()) {}

  // The callback fills a promise and the caller blocks on its future, so it makes no difference
  // whether a command answers at once or from another thread. If dispatch() returns false, no
  // answer is awaited and the error is "unhandled".
  Result<Json> call(std::string name, Json args) {
    std::promise<Result<Json>> answer;
    // The callback refers to the local promise, so this frame has to stay alive until the answer
    // has arrived.
    CommandRequest request{std::move(name), {std::move(args)}, [&](Result<Json> r) { answer.set_value(std::move(r)); }};
    if (!dispatcher_.dispatch(std::move(request), {state_, host_})) return fail("unhandled");
    return answer.get_future().get();
  }
  // Returns the keys in the record's own iteration order. The tests compare them with the column
  // order, which is not alphabetical, so the order of insertion matters.
  static std::vector<std::string> keys(const Json& record) {
    std::vector<std::string> out;
    for (const auto& [key, value] : record.items()) out.push_back(key);
    return out;
  }

  // Comes first so that the data home exists before init_database() runs for state_.
  ScopedDataHome home_;
  AppState state_;
  FakeHost host_;
  Dispatcher dispatcher_;
};

TEST_F(WorkmateCommands, RecordsTravelWithTheirColumnNamesAndMetadataAsText) {
  Json chat = call("create_workmate_chat", {{"ideaId", "idea-1"}, {"title", "New Chat"}}).value();
  EXPECT_EQ(keys(chat), (std::vector<std::string>{"id", "idea_id", "title", "created_at", "updated_at", "archived"}));
  EXPECT_EQ(chat["archived"], false);

  // The double space, and b standing before a, reveal any parsing and rewriting on the way.
  const std::string metadata = "{\"b\":1,  \"a\":[true]}";
  Json with = call("add_workmate_message", {{"chatId", chat["id"]}, {"role", "user"}, {"content", "hi"},
                                            {"metadata", metadata}})
                  .value();
  EXPECT_EQ(keys(with), (std::vector<std::string>{"id", "chat_id", "role", "content", "metadata", "created_at"}));
  // Metadata travels as one JSON string, not as a nested object.
  EXPECT_EQ(with["metadata"], Json(metadata));
  EXPECT_EQ(json_dump(with["metadata"]), json_dump(Json(metadata)));
  // Empty content is accepted, and metadata that was left out comes back as null, with the key
  // still present.
  Json without = call("add_workmate_message", {{"chatId", chat["id"]}, {"role", "assistant"}, {"content", ""}}).value();
  EXPECT_TRUE(without["metadata"].is_null());
  EXPECT_EQ(call("get_workmate_messages", {{"chatId", chat["id"]}}).value(), Json::array({with, without}));

  // A null archived counts as not given, and the listing then shows the chats that are not
  // archived.
  Json listed = call("get_workmate_chats", {{"ideaId", "idea-1"}, {"archived", nullptr}}).value();
  ASSERT_EQ(listed.size(), 1u);
  // The later of the two messages sets the chat's updated_at.
  EXPECT_EQ(listed[0]["updated_at"], without["created_at"]);
  // Leaving metadata out of an update clears the stored text instead of keeping it.
  EXPECT_EQ(call("update_workmate_message_metadata", {{"id", with["id"]}}).value()["metadata"], Json(nullptr));
}

TEST_F(WorkmateCommands, UnknownIdsAnswerNullOrAnEmptyList) {
  // All four commands get the same arguments, so a key that a command does not use must not make
  // it fail.
  for (const char* name : {"update_workmate_chat_title", "archive_workmate_chat", "unarchive_workmate_chat",
                           "delete_workmate_chat"}) {
    EXPECT_EQ(call(name, {{"id", "nope"}, {"title", "t"}}).value(), Json(nullptr)) << name;
  }
  EXPECT_EQ(call("get_workmate_chats", {{"ideaId", "nope"}, {"archived", true}}).value(), Json::array());
  EXPECT_EQ(call("get_workmate_messages", {{"chatId", "nope"}}).value(), Json::array());
  // Unlike the commands above, cutting back needs an existing message to cut from, so an unknown
  // one is an error.
  EXPECT_EQ(call("delete_workmate_messages_from", {{"chatId", "nope"}, {"messageId", "x"}}).error(),
            "Query returned no rows");
  EXPECT_EQ(call("add_workmate_message", {{"chatId", "nope"}, {"role", "user"}, {"content", "x"}}).error(),
            "FOREIGN KEY constraint failed");
}

TEST_F(WorkmateCommands, BadArgumentsAreRefusedBeforeTheBody) {
  EXPECT_EQ(call("create_workmate_chat", {{"ideaId", "idea-1"}}).error(),
            "Invalid argument 'title' for command 'create_workmate_chat': command create_workmate_chat missing "
            "required key title");
  // A wrong type is refused, not converted: the string "yes" does not become true.
  EXPECT_EQ(call("get_workmate_chats", {{"ideaId", "idea-1"}, {"archived", "yes"}}).error(),
            "Invalid argument 'archived' for command 'get_workmate_chats': invalid type: string \"yes\", expected a "
            "boolean");
  EXPECT_EQ(call("add_workmate_message", {{"chatId", "c"}, {"role", "user"}, {"content", "x"}, {"metadata", 1}}).error(),
            "Invalid argument 'metadata' for command 'add_workmate_message': invalid type: integer `1`, expected a "
            "string");
  // Here archived may be left out, while title above may not. The empty list also shows that the
  // refused create stored no chat.
  EXPECT_EQ(call("get_workmate_chats", {{"ideaId", "idea-1"}}).value(), Json::array());
}

TEST_F(WorkmateCommands, EveryCommandIsRegisteredInItsMode) {
  std::vector<std::string> tasks;
  // Names are collected in the table's iteration order, which the expected list has to follow.
  // Four of the fifteen commands run as tasks, so a command that changes mode alters this list.
  for (const Command& command : dispatcher_.table())
    if (command.mode == CommandMode::task) tasks.push_back(command.name);
  EXPECT_EQ(dispatcher_.table().size(), 15u);
  EXPECT_EQ(tasks, (std::vector<std::string>{"interrupt_workmate_codex_turn", "start_workmate_codex_turn",
                                             "wm_read_file", "wm_write_file"}));
}

TEST_F(WorkmateCommands, ACodexTurnWithUnreadableArgumentsStartsNothing) {
  const Json text_input = Json::array({Json{{"type", "text"}, {"text", "hi"}}});
  // A tool may be an object or an array of its three fields. Arrays of two or four elements fail
  // on their length, an object fails on the absent description, and a bare string fails on its
  // type.
  const struct {
    Json args;
    const char* error;
  } cases[] = {
      {{{"chatId", "c"}, {"input", "hi"}, {"tools", Json::array()}},
       "Invalid argument 'input' for command 'start_workmate_codex_turn': invalid type: string \"hi\", expected a sequence"},
      {{{"chatId", "c"}, {"input", text_input}, {"tools", Json::array({Json::array({"name", "description"})})}},
       "Invalid argument 'tools' for command 'start_workmate_codex_turn': invalid length 2, expected struct "
       "WorkmateCodexToolSpec with 3 elements"},
      {{{"chatId", "c"}, {"input", text_input}, {"tools", Json::array({Json::array({"n", "d", Json::object(), 4})})}},
       "Invalid argument 'tools' for command 'start_workmate_codex_turn': invalid length 4, expected struct "
       "WorkmateCodexToolSpec with 3 elements"},
      {{{"chatId", "c"}, {"input", text_input}, {"tools", Json::array({Json{{"name", "n"}, {"inputSchema", 1}}})}},
       "Invalid argument 'tools' for command 'start_workmate_codex_turn': missing field `description`"},
      {{{"chatId", "c"}, {"input", text_input}, {"tools", Json::array({"tool"})}},
       "Invalid argument 'tools' for command 'start_workmate_codex_turn': invalid type: string, expected struct "
       "WorkmateCodexToolSpec"},
      {{{"chatId", "c"}, {"input", text_input}, {"tools", Json::array()}, {"serviceTier", 1}},
       "Invalid argument 'serviceTier' for command 'start_workmate_codex_turn': invalid type: integer `1`, expected "
       "a string"},
  };
  // The arguments are printed on failure to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(call("start_workmate_codex_turn", c.args).error(), c.error) << c.args.dump();
  // Without a session, answering a tool call is an error, whereas the interrupt below has nothing
  // to stop and answers null.
  EXPECT_EQ(call("respond_workmate_codex_tool_call", {{"chatId", "c"}, {"requestId", "1"}, {"content", "x"}, {"success", true}})
                .error(),
            "No active Codex session for this Workmate chat.");
  EXPECT_EQ(call("interrupt_workmate_codex_turn", {{"chatId", "c"}}).value(), Json(nullptr));
  // None of the refused calls may leave a session entry behind.
  EXPECT_TRUE(state_.workmate_codex.sessions.lock().value()->empty());
}

TEST_F(WorkmateCommands, AFailedLockFailsEveryChatCommand) {
  {
    // The inner scope releases the lock before the commands try to take it. The poisoned state
    // outlives the guard, so later attempts to lock fail.
    auto held = state_.db->lock().value();
    held.poison();
  }
  EXPECT_EQ(call("get_workmate_chats", {{"ideaId", "i"}}).error(), poisoned_lock_text);
  EXPECT_EQ(call("create_workmate_chat", {{"ideaId", "i"}, {"title", "t"}}).error(), poisoned_lock_text);
}

}  // namespace
