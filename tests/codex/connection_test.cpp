#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "codex/line_reader.h"
#include "codex/line_writer.h"
#include "codex/protocol.h"
#include "codex/reply_table.h"
#include "core/json.h"
#include "core/utf8.h"

using namespace std::chrono_literals;

namespace {

// The lines a reader gives for `bytes` written at once into a pipe, "!" marking a replaced line.
std::vector<std::string> lines_of(std::string_view bytes, codex::BadUtf8 bad_utf8) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fds[1]);
  });
  std::vector<std::string> out;
  codex::read_lines(OwnedFd(fds[0]), bad_utf8,
                    [&](const codex::Line& line) { out.push_back((line.valid_utf8 ? "" : "!") + std::string(line.text)); });
  writer.join();
  return out;
}

TEST(CodexLineReader, SplitsEndsAndTreatsBadUtf8AsEachSideAsks) {
  using S = std::vector<std::string>;
  const std::string long_line(20000, 'x');
  const struct {
    std::string bytes;
    S ended;     // BadUtf8::end
    S replaced;  // BadUtf8::replace
  } cases[] = {
      {"", {}, {}},
      {"a\nb\r\n\nlast", {"a", "b", "", "last"}, {"a", "b", "", "last"}},
      {"trailing\r", {"trailing"}, {"trailing"}},
      {"\xc3\xa9t\xc3\xa9\n", {"\xc3\xa9t\xc3\xa9"}, {"\xc3\xa9t\xc3\xa9"}},
      {"ok\nbad\xff\nafter\n", {"ok"}, {"ok", "!bad\xef\xbf\xbd", "after"}},
      {"ok\n\xed\xa0\x80", {"ok"}, {"ok", "!" + decode_utf8_replacing("\xed\xa0\x80")}},
      {long_line + "\n" + long_line, {long_line, long_line}, {long_line, long_line}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    EXPECT_EQ(lines_of(c.bytes, codex::BadUtf8::end), c.ended);
    EXPECT_EQ(lines_of(c.bytes, codex::BadUtf8::replace), c.replaced);
  }
}

TEST(CodexLineWriter, WritesWholeLinesAndReportsAClosedReaderWithTheCallersText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string big(200000, 'y');
  std::thread writer([&] { EXPECT_TRUE(codex::write_line(fds[1], big, {"L: ", "T: "})); });
  std::vector<std::string> lines;
  {
    codex::LineReader reader(OwnedFd(fds[0]), codex::BadUtf8::end);
    auto line = reader.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, big);
    writer.join();
  }
  // The reader end is closed now: EPIPE, never a signal.
  auto refused = codex::write_line(fds[1], "late", {"Failed to write: ", "Failed to end: "});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Failed to write: ", 0), 0u) << refused.error();
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  close(fds[1]);
}

// A non-blocking pipe: the form that must not wait writes a whole line or nothing; the plain form waits
// for room instead of failing.
TEST(CodexLineWriter, OnANonBlockingPipeLinesAreWholeOrNotWrittenAndThePlainFormWaitsForRoom) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  const codex::WriteTexts texts{"L: ", "T: "};
  EXPECT_EQ(codex::write_line_now(fds[1], "first", texts), Result<bool>(true));
  EXPECT_EQ(codex::write_line_now(fds[1], std::string(PIPE_BUF, 'a'), texts), Result<bool>(false));
  std::string filler;
  for (;;) {
    char byte = 'x';
    if (write(fds[1], &byte, 1) != 1) break;
    filler += byte;
  }
  EXPECT_EQ(codex::write_line_now(fds[1], "refused", texts), Result<bool>(false));
  const std::string big(200000, 'y');
  std::thread writer([&] {
    EXPECT_TRUE(codex::write_line(fds[1], big, texts));
    close(fds[1]);
  });
  std::vector<std::string> lines;
  codex::read_lines(OwnedFd(fds[0]), codex::BadUtf8::end,
                    [&](const codex::Line& line) { lines.push_back(std::string(line.text)); });
  writer.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"first", filler + big}));
}

// On any thread a closed reader gives EPIPE and leaves no signal pending.
TEST(CodexLineWriter, AClosedReaderGivesEpipeOnAnyThreadAndLeavesNoSignalPending) {
  std::thread([] {
    for (int round = 0; round < 2; ++round) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      close(fds[0]);
      auto refused = codex::write_line(fds[1], "late", {"Failed to write: ", "Failed to end: "});
      close(fds[1]);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().rfind("Failed to write: ", 0), 0u) << refused.error();
      sigset_t pending;
      sigpending(&pending);
      EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    }
  }).join();
}

TEST(CodexReplyTable, RequestsGetResultErrorTimeOutOrStopped) {
  codex::RequestTexts texts{"timed out", "stopped", "error: "};
  codex::ReplyTable<SortedJson> table;
  auto answer_with = [&](SortedJson reply) {
    return codex::request<SortedJson>(table, "r1", [&]() -> Status {
      EXPECT_TRUE(codex::deliver_reply(table, "r1", reply));
      return {};
    }, 5s, texts);
  };
  EXPECT_EQ(answer_with({{"id", "r1"}, {"result", {{"k", 1}}}}).value(), SortedJson({{"k", 1}}));
  EXPECT_EQ(answer_with({{"id", "r1"}}).value(), SortedJson(nullptr));
  EXPECT_EQ(answer_with({{"id", "r1"}, {"error", nullptr}}).error(), "error: null");
  EXPECT_EQ(answer_with({{"id", "r1"}, {"error", {{"code", 1}}}, {"result", 1}}).error(), "error: {\"code\":1}");
  auto failed = codex::request<SortedJson>(table, "r2", [] { return fail("write failed"); }, 5s, texts);
  EXPECT_EQ(failed.error(), "write failed");
  EXPECT_EQ(codex::request<SortedJson>(table, "r3", [] { return Status{}; }, 20ms, texts).error(), "timed out");
  EXPECT_TRUE(table.lock().value()->waiting.empty());
  EXPECT_FALSE(codex::deliver_reply(table, "r3", SortedJson{{"id", "r3"}}));

  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    codex::close_replies(table);
  });
  EXPECT_EQ(codex::request<SortedJson>(table, "r4", [] { return Status{}; }, 30s, texts).error(), "stopped");
  closer.join();
  EXPECT_EQ(codex::request<SortedJson>(table, "r5", [] { return Status{}; }, 30s, texts).error(), "stopped");
  EXPECT_EQ(codex::id_text(SortedJson(12)), "12");
  EXPECT_EQ(codex::id_text(Json("a")), "a");
}

TEST(CodexProtocol, ErrorTextsAndLineKinds) {
  const struct {
    Json params;
    std::string text;
  } errors[] = {
      {Json(nullptr), "Codex App Server emitted an error."},
      {Json{{"message", "flat"}, {"error", {{"message", "nested"}}}}, "flat"},
      {Json{{"error", {{"message", "nested"}}}, {"willRetry", false}}, "nested"},
      {Json{{"error", {{"message", 3}}}}, "Codex App Server error: {\"error\":{\"message\":3}}"},
      {Json::array({1}), "Codex App Server error: [1]"},
  };
  for (const auto& e : errors) {
    EXPECT_EQ(codex::error_notification_text(e.params), e.text);
    EXPECT_EQ(codex::error_notification_text(SortedJson(e.params)), e.text);
  }
  using K = codex::LineKind;
  EXPECT_EQ(codex::kind_of(Json{{"method", "m"}, {"id", 1}}), K::server_request);
  EXPECT_EQ(codex::kind_of(Json{{"method", "m"}}), K::notification);
  EXPECT_EQ(codex::kind_of(Json{{"method", 1}, {"id", 1}}), K::reply);
  EXPECT_EQ(codex::kind_of(Json{{"x", 1}}), K::other);
  EXPECT_EQ(codex::kind_of(Json(1)), K::other);
  EXPECT_EQ(*codex::turn_id_of(Json{{"turnId", "a"}, {"turn", {{"id", "b"}}}}), "a");
  EXPECT_EQ(*codex::turn_id_of(Json{{"turn", {{"id", "b"}}}}), "b");
  EXPECT_EQ(codex::turn_id_of(Json{{"turn", "b"}}), nullptr);
}

}  // namespace
