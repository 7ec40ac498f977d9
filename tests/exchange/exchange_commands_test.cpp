/*
 * Drives the import and export commands by name with JSON arguments, through a Dispatcher and
 * against a real database and a fake host. Fixture holds what the commands share: the pending
 * path, the cancelled import ids, the database and the events sent to the host. State carries over
 * between calls on one Fixture, and several tests depend on that.
 */
#include "main/bindings/exchange_bindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "exchange/exchange_test_support.h"
#include "main/app_state.h"
#include "main/dispatcher.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "storage/idea_store.h"
#include "support/temp_dir.h"

using ::testing::HasSubstr;

namespace {

CommandTable exchange_table() {
  CommandTable table;
  register_exchange_commands(table);
  return table;
}

struct Fixture {
  explicit Fixture(std::optional<std::string> pending = std::nullopt)
      : state(init_database().value(), std::move(pending)), dispatcher(exchange_table()) {}

  // Turns the callback answer into a return value. The callback refers to the promise on this
  // stack, so the function has to wait in get() before it returns; a handled command that never
  // answers would block the test here.
  Result<Json> call(std::string name, Json args) {
    std::promise<Result<Json>> answer;
    bool handled = dispatcher.dispatch({std::move(name), {std::move(args)}, [&](Result<Json> r) { answer.set_value(std::move(r)); }},
                                       {state, host});
    if (!handled) return fail("unhandled");
    return answer.get_future().get();
  }

  // Must stay the first member: members are built in declaration order and destroyed in reverse,
  // so it is in place before init_database() runs for state and outlasts it.
  ScopedDataHome data_home;
  AppState state;
  FakeHost host;
  Dispatcher dispatcher;
};

}  // namespace

TEST(ExchangeCommands, ModesOfTheFourCommands) {
  Dispatcher dispatcher(exchange_table());
  for (const char* name : {"import_canvas", "export_canvas"}) EXPECT_EQ(dispatcher.find(name)->mode, CommandMode::task);
  for (const char* name : {"cancel_vsq_import", "take_pending_vsq_path"})
    EXPECT_EQ(dispatcher.find(name)->mode, CommandMode::main_thread) << name;
}

TEST(ExchangeCommands, PendingPathOnceThenNull) {
  Fixture f(std::string("/home/me/Trip.VSQ"));
  EXPECT_EQ(f.call("take_pending_vsq_path", Json::object()).value(), "/home/me/Trip.VSQ");
  // The first call took the path out of the shared state, so nothing is left for this one.
  EXPECT_EQ(f.call("take_pending_vsq_path", Json::object()).value(), nullptr);
  Fixture poisoned(std::string("/x.vsq"));
  // Poisons the lock through a temporary hold. The command then answers null, as if no path were
  // pending, and not an error.
  poisoned.state.pending_vsq_path.lock()->poison();
  EXPECT_EQ(poisoned.call("take_pending_vsq_path", Json::object()).value(), nullptr);
}

TEST(ExchangeCommands, CancelNeedsAnId) {
  Fixture f;
  EXPECT_EQ(f.call("cancel_vsq_import", {{"importId", "  "}}).error(), "Import id is required.");
  // Surrounding spaces are trimmed before the id is stored, so " job " is kept as "job"; an id of
  // spaces alone counts as missing.
  EXPECT_EQ(f.call("cancel_vsq_import", {{"importId", " job "}}).value(), nullptr);
  EXPECT_TRUE(f.state.cancelled_imports.lock().value()->contains("job"));
  EXPECT_THAT(f.call("cancel_vsq_import", Json::object()).error(), HasSubstr("importId"));
}

TEST(ExchangeCommands, ExportThenImportThroughTheTable) {
  Fixture f;
  TempDir work;
  write_file(work / "a.txt", "bytes");
  std::string idea_id;
  {
    // The hold ends with this block, before call() blocks on a command that may need the same
    // lock.
    auto held = f.state.db->lock().value();
    Idea idea = insert_idea(*held, R"({"text":"x","spaceName":"S"})", std::nullopt).value();
    (void)insert_attachment_record(*held, idea.id, (work / "a.txt").string(), "file").value();
    idea_id = idea.id;
  }
  std::string archive = (work / "s.vsq").string();
  ASSERT_EQ(f.call("export_canvas", {{"id", idea_id}, {"outputPath", archive}}).value(), nullptr);

  auto imported = f.call("import_canvas", {{"inputPath", archive}, {"groupId", nullptr}, {"importId", "cmd-1"}});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ((*imported)["attachments"].size(), 1u);
  EXPECT_EQ((*imported)["group_id"], nullptr);
  EXPECT_EQ(read_file((*imported)["attachments"][0]["file_path"].get<std::string>()), "bytes");
  bool progressed = false;
  // One progress event carrying this call's importId is enough; other events are ignored.
  for (const auto& event : f.host.events_snapshot())
    progressed |= event.name == "vsq-import-progress" && event.payload["importId"] == "cmd-1";
  EXPECT_TRUE(progressed);
  EXPECT_THAT(f.call("import_canvas", Json::object()).error(), HasSubstr("inputPath"));
}

TEST(ExchangeCommands, AnExportPathWithANulIsRefused) {
  Fixture f;
  TempDir work;
  write_file(work / "x", "keep me");
  std::string idea_id;
  {
    auto held = f.state.db->lock().value();
    idea_id = insert_idea(*held, "{}", std::nullopt).value().id;
  }
  // A C-style file call would stop at the NUL and open the existing file x. Its unchanged contents
  // afterwards show that the export did not write there.
  std::string path = (work / "x").string() + std::string(1, '\0') + ".vsq";
  EXPECT_THAT(f.call("export_canvas", {{"id", idea_id}, {"outputPath", path}}).error(), HasSubstr("NUL character"));
  EXPECT_EQ(read_file(work / "x"), "keep me");
  EXPECT_THAT(f.call("import_canvas", {{"inputPath", path}}).error(), HasSubstr("NUL character"));
}
