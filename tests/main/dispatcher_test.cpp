/*
 * Tests how the Dispatcher finds a command by name, checks its arguments and delivers the answer.
 * Most tests go through call, which turns the answer callback into a blocking result, using the
 * small command table from sample_table. Main-thread commands and pool tasks share this path, so
 * one helper serves both. The last test builds its own table, with a gate that keeps tasks from
 * finishing, to show that waiting tasks do not hold up other commands.
 */
#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/task_pool.h"
#include "main/app_state.h"
#include "platform/fake/fake_host.h"

namespace {

struct DispatcherFixture {
  DispatcherFixture() : state(Database::open_memory().value(), std::nullopt) {}
  AppState state;
  FakeHost host;
  CommandContext context() { return {state, host}; }
};

CommandTable sample_table() {
  return {
      {"echo_two", CommandMode::main_thread,
       [](const ArgReader& args, CommandContext&) -> Result<Json> {
         // The arguments are read in this order and TRY stops at the first failure, which decides
         // the key named in the error.
         auto first = TRY(args.text("ideaId"));
         auto second = TRY(args.optional_text("groupId"));
         // An absent optional argument comes back as JSON null, so the key is present in every
         // successful answer.
         return Json{{"ideaId", first}, {"groupId", second ? Json(*second) : Json(nullptr)}};
       }},
      {"kinds_check", CommandMode::main_thread,
       [](const ArgReader& args, CommandContext&) -> Result<Json> {
         double n = TRY(args.number("n"));
         int32_t i = TRY(args.integer("i"));
         uint64_t c = TRY(args.count("c"));
         return Json{{"n", n}, {"i", i}, {"c", c}};
       }},
      {"slow_task", CommandMode::task,
       [](const ArgReader& args, CommandContext&) -> Result<Json> { return Json(TRY(args.text("label"))); }},
      {"throws_now", CommandMode::main_thread,
       [](const ArgReader&, CommandContext&) -> Result<Json> { throw std::runtime_error("bad state"); }},
  };
}

// Waits for the answer, so a task's reply from the pool arrives before the captured promise goes
// out of scope.
Result<Json> call(const Dispatcher& d, DispatcherFixture& f, std::string name, Json args, bool* handled = nullptr) {
  std::promise<Result<Json>> answer;
  bool ok = d.dispatch({std::move(name), {std::move(args)}, [&](Result<Json> r) { answer.set_value(std::move(r)); }},
                       f.context());
  if (handled) *handled = ok;
  // An unknown command never invokes the callback, so waiting on the future here would hang.
  if (!ok) return fail("unhandled");
  return answer.get_future().get();
}

}  // namespace

TEST(Dispatcher, UnknownNamesAreLeftUnanswered) {
  DispatcherFixture f;
  Dispatcher d(sample_table());
  // A prefix, other letter case, a trailing space and a longer name: only an exact match may
  // count.
  for (const char* name : {"echo", "ECHO_TWO", "echo_two ", "echo_two_"}) {
    bool handled = true;
    (void)call(d, f, name, Json::object(), &handled);
    EXPECT_FALSE(handled) << name;
  }
}

TEST(Dispatcher, ArgumentErrorsNameTheFirstFailingKey) {
  DispatcherFixture f;
  Dispatcher d(sample_table());
  EXPECT_EQ(call(d, f, "echo_two", Json::object()).error(),
            "Invalid argument 'ideaId' for command 'echo_two': command echo_two missing required key ideaId");
  EXPECT_EQ(call(d, f, "echo_two", Json{{"idea_id", "x"}}).error(),
            "Invalid argument 'ideaId' for command 'echo_two': command echo_two missing required key ideaId");
  EXPECT_EQ(call(d, f, "echo_two", Json{{"ideaId", nullptr}}).error(),
            "Invalid argument 'ideaId' for command 'echo_two': invalid type: null, expected a string");
  EXPECT_EQ(call(d, f, "echo_two", Json{{"ideaId", 5}}).error(),
            "Invalid argument 'ideaId' for command 'echo_two': invalid type: integer `5`, expected a string");
  // Optional: absent and null behave alike; a snake_case key is simply another member.
  auto ok = call(d, f, "echo_two", Json{{"ideaId", "a"}, {"group_id", "g"}, {"extra", 1}}).value();
  EXPECT_TRUE(ok["groupId"].is_null());
  EXPECT_TRUE(call(d, f, "echo_two", Json{{"ideaId", "a"}, {"groupId", nullptr}}).value()["groupId"].is_null());
  // Optional covers only absent and null; a value of the wrong type is still an error.
  EXPECT_FALSE(call(d, f, "echo_two", Json{{"ideaId", "a"}, {"groupId", 3}}).has_value());
}

TEST(Dispatcher, NumberKindsAreStrict) {
  DispatcherFixture f;
  Dispatcher d(sample_table());
  // The lowest 32-bit signed integer and the highest 64-bit unsigned one must both pass unchanged.
  EXPECT_TRUE(call(d, f, "kinds_check", Json{{"n", 1.5}, {"i", -2147483648LL}, {"c", 18446744073709551615ULL}}));
  EXPECT_FALSE(call(d, f, "kinds_check", Json{{"n", "1"}, {"i", 1}, {"c", 1}}));
  // 2147483648 is one more than a 32-bit signed integer can hold.
  EXPECT_FALSE(call(d, f, "kinds_check", Json{{"n", 1}, {"i", 2147483648LL}, {"c", 1}}));
  // A whole number written as a floating-point value is not accepted as an integer.
  EXPECT_FALSE(call(d, f, "kinds_check", Json{{"n", 1}, {"i", 1.0}, {"c", 1}}));
  EXPECT_FALSE(call(d, f, "kinds_check", Json{{"n", 1}, {"i", 1}, {"c", -1}}));
}

TEST(Dispatcher, RawBytesFailEveryArgument) {
  DispatcherFixture f;
  Dispatcher d(sample_table());
  std::promise<Result<Json>> answer;
  // The second member marks the call as carrying raw bytes, so no key can be looked up in it.
  ASSERT_TRUE(d.dispatch({"echo_two", {Json(nullptr), true}, [&](Result<Json> r) { answer.set_value(r); }}, f.context()));
  EXPECT_EQ(answer.get_future().get().error(),
            "Invalid argument 'ideaId' for command 'echo_two': command echo_two expected a value for key ideaId but "
            "the call carried raw bytes");
}

TEST(Dispatcher, TasksAnswerFromTheWorkerPoolAndErrorsAfterReturn) {
  DispatcherFixture f;
  Dispatcher d(sample_table());
  EXPECT_EQ(call(d, f, "slow_task", Json{{"label", "x"}}).value(), "x");
  // The missing label is found inside the task's body, so this error takes the same route back as
  // a normal answer.
  EXPECT_FALSE(call(d, f, "slow_task", Json::object()).has_value());
}

TEST(Dispatcher, AnExceptionInABodyBecomesAnErrorAnswer) {
  DispatcherFixture f;
  Dispatcher d(sample_table());
  EXPECT_EQ(call(d, f, "throws_now", Json::object()).error(), "Command throws_now failed: bad state");
}

// A flood of task calls that cannot finish yet holds up neither another task command nor a main-thread
// command; the flood's own calls all run once they may.
TEST(Dispatcher, AFloodOfSlowTasksHoldsUpNoOtherCommand) {
  DispatcherFixture f;
  std::promise<void> open;
  // A shared future can be waited on by many tasks, and the single set_value below releases them
  // all.
  std::shared_future<void> gate = open.get_future().share();
  // Atomic because the answers are counted on pool threads while the test's own thread reads the
  // total.
  std::atomic<int> slow_answers{0};
  Dispatcher d({
      {"slow_task", CommandMode::task, [gate](const ArgReader&, CommandContext&) -> Result<Json> {
         gate.wait();
         return Json(nullptr);
       }},
      {"quick_task", CommandMode::task, [](const ArgReader&, CommandContext&) -> Result<Json> { return Json("quick"); }},
      {"ping", CommandMode::main_thread, [](const ArgReader&, CommandContext&) -> Result<Json> { return Json("pong"); }},
  });
  constexpr int flood = 2000;
  for (int i = 0; i < flood; ++i)
    ASSERT_TRUE(d.dispatch({"slow_task", {Json::object()}, [&](Result<Json>) { ++slow_answers; }}, f.context()));

  std::promise<Result<Json>> quick;
  // Dispatched after the whole flood, so a plain first-come queue with a fixed number of threads
  // would leave it waiting behind the blocked tasks.
  ASSERT_TRUE(d.dispatch({"quick_task", {Json::object()}, [&](Result<Json> r) { quick.set_value(std::move(r)); }},
                         f.context()));
  auto quick_answer = quick.get_future();
  // Bounded only so that a fault fails instead of hanging: before, the quick call waited for the gate.
  const bool answered = quick_answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_EQ(call(d, f, "ping", Json::object()).value(), "pong");
  // The gate is still shut, so the quick task and the ping were both answered while the flood was
  // waiting.
  EXPECT_EQ(slow_answers.load(), 0);
  // Opened before the assertion, so the flood is released whether or not the quick task answered
  // in time.
  open.set_value();
  ASSERT_TRUE(answered) << "the quick task waited behind the flood";
  EXPECT_EQ(quick_answer.get().value(), "quick");
  // The count is complete only once the pool has run everything; reading it earlier could miss
  // answers.
  worker_pool().drain();
  EXPECT_EQ(slow_answers.load(), flood);
}
