/*
 * Sends ping and window_ready through a dispatcher holding the real command table, with a fake
 * host and an in-memory database. The answer comes through a callback, which for both commands has
 * run by the time dispatch returns.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "main/app_state.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "platform/fake/fake_host.h"

TEST(ShellCommands, PingAnswersPongWhateverItCarries) {
  Dispatcher dispatcher(build_command_table());
  AppState state(Database::open_memory().value(), std::nullopt);
  FakeHost host;
  for (CommandArgs args : {CommandArgs{Json::object()}, CommandArgs{Json{{"x", 1}}}, CommandArgs{Json(nullptr), true}}) {
    // Starts as a failure, so the check below can pass only if the callback replaced it.
    Result<Json> answer = fail("unanswered");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(dispatcher.dispatch({"ping", args, [&](Result<Json> r) { answer = std::move(r); }}, {state, host}));
    EXPECT_EQ(answer.value(), "pong");
    // Exactly one timer must be due at once; running it prints the captured line.
    EXPECT_EQ(host.run_timers(std::chrono::milliseconds(0)), 1u);  // the line comes after the answer
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Ping] ping command called!\n");
  }
  // Command names match exactly, in case and in trailing spaces, and dispatch returns false for an
  // unknown one.
  for (const char* unknown : {"Ping", "PING", "ping ", "pong"})
    EXPECT_FALSE(dispatcher.dispatch({unknown, {}, [](Result<Json>) {}}, {state, host}));
}

TEST(ShellCommands, WindowReadyShowsTheMainWindowAndNeverFails) {
  Dispatcher dispatcher(build_command_table());
  AppState state(Database::open_memory().value(), std::nullopt);
  FakeHost host;
  Result<Json> answer = fail("unanswered");
  ASSERT_TRUE(dispatcher.dispatch({"window_ready", {}, [&](Result<Json> r) { answer = std::move(r); }}, {state, host}));
  EXPECT_TRUE(answer.value().is_null());  // no main window: nothing happens
  host.windows["main"] = {};
  ASSERT_TRUE(dispatcher.dispatch({"window_ready", {}, [&](Result<Json> r) { answer = std::move(r); }}, {state, host}));
  EXPECT_TRUE(host.windows["main"].visible);
}
