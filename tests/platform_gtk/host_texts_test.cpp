// The host's pure pieces: byte ranges, accelerators, bridge messages, dropped URI lists, painting mode.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/gtk/accelerator.h"
#include "platform/gtk/app_navigation_policy.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/byte_range.h"
#include "platform/gtk/file_drop.h"
#include "platform/gtk/painting_mode.h"
#include "support/temp_dir.h"

using namespace gtk_host;

namespace {

// Ranges are inclusive at both ends. A suffix range counts back from the end: "bytes=-3" of 10
// bytes starts at 10 - 3 = 7 and ends at 9, while "bytes=-30" asks for more than there is and
// starts at 0. A start at or past the size is unsatisfiable, so an empty file satisfies not even
// "bytes=0-". Text that can't be read as one range falls back to the whole file instead of an
// error.
TEST(ByteRange, ReadsOneRangeAgainstTheFileSize) {
  struct Case {
    std::optional<std::string> header;
    uint64_t size;
    RangeKind kind;
    // Compared for partial rows only; the zeros in the other rows are fillers, not expected
    // offsets.
    uint64_t first, last;
  } cases[] = {
      {std::nullopt, 10, RangeKind::whole, 0, 0},
      {"bytes=0-3", 10, RangeKind::partial, 0, 3},
      {"bytes=4-", 10, RangeKind::partial, 4, 9},
      {"bytes=5-100", 10, RangeKind::partial, 5, 9},  // the end is clamped
      {"bytes=-3", 10, RangeKind::partial, 7, 9},
      {"bytes=-30", 10, RangeKind::partial, 0, 9},
      {"Bytes = 1-2", 10, RangeKind::whole, 0, 0},
      {"BYTES=1-2", 10, RangeKind::partial, 1, 2},
      {"bytes=10-", 10, RangeKind::unsatisfiable, 0, 0},
      {"bytes=-0", 10, RangeKind::unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::unsatisfiable, 0, 0},
      {"bytes=3-1", 10, RangeKind::whole, 0, 0},  // malformed: the whole file
      {"bytes=0-1,4-5", 10, RangeKind::whole, 0, 0},
      {"bytes=x-", 10, RangeKind::whole, 0, 0},
      {"items=0-1", 10, RangeKind::whole, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    RangeRequest got = parse_range_header(c.header, c.size);
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == RangeKind::partial) {
      EXPECT_EQ(got.range.first, c.first);
      EXPECT_EQ(got.range.last, c.last);
    }
  }
}

// Modifiers keep the order they were written in, so Shift+Ctrl+K doesn't become <Ctrl><Shift>K.
// Keys take GTK's own key names, which differ in case and spelling: Space gives "space", PageDown
// gives "Page_Down" and "-" gives "minus".
TEST(Accelerator, TranslatesNormalisedShortcutsToGtkAccelerators) {
  struct Case {
    const char* shortcut;
    const char* accelerator;
  } cases[] = {
      {"Ctrl+Shift+I", "<Ctrl><Shift>I"},   {"Shift+Ctrl+K", "<Shift><Ctrl>K"}, {"Cmd+Space", "<Super>space"},
      {"Alt+ArrowUp", "<Alt>Up"},           {"Ctrl+Enter", "<Ctrl>Return"},     {"Ctrl+Backspace", "<Ctrl>BackSpace"},
      {"Ctrl+Escape", "<Ctrl>Escape"},      {"Ctrl+Delete", "<Ctrl>Delete"},    {"Ctrl+Tab", "<Ctrl>Tab"},
      {"Ctrl+Shift+f5", "<Ctrl><Shift>F5"}, {"Ctrl+PageDown", "<Ctrl>Page_Down"}, {"Ctrl+-", "<Ctrl>minus"},
      {"Ctrl+7", "<Ctrl>7"},                {"Alt+Home", "<Alt>Home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortcut);
    auto got = to_gtk_accelerator(c.shortcut);
    // Must be an ASSERT: the next line dereferences the result, which holds no string after a
    // failure.
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.accelerator);
  }
}

// The error quotes the offending part as the user typed it. "Ctrl+" has a good modifier but
// nothing after the plus, which is a missing key and not an unknown one.
TEST(Accelerator, NamesWhatItCannotRead) {
  struct Case {
    const char* shortcut;
    const char* error;
  } cases[] = {
      {"Ctrl+Foo", "unknown key \"Foo\""},
      {"Hyper+K", "unknown modifier \"Hyper\""},
      {"Ctrl+", "missing key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortcut);
    // Comparing whole results checks two things at once: that the call failed and that its text
    // matches exactly.
    EXPECT_EQ(to_gtk_accelerator(c.shortcut), Result<std::string>(fail(c.error)));
  }
}

// std::get throws when the parser answers a rejection instead, so an unexpected refusal fails the
// test before any field is read.
TEST(BridgeRequest, ReadsCommandsArgumentsAndRawBytes) {
  auto request = std::get<BridgeRequest>(parse_bridge_request(R"({"id": 4, "cmd": "create_idea", "args": {"a": [1]}})"));
  EXPECT_EQ(request.id, 4);
  EXPECT_EQ(request.cmd, "create_idea");
  EXPECT_EQ(request.args.json, Json({{"a", {1}}}));
  EXPECT_FALSE(request.args.raw_bytes);

  auto bytes = std::get<BridgeRequest>(parse_bridge_request(R"({"id": 5, "cmd": "upload", "bytes": "AAECAw=="})"));
  EXPECT_TRUE(bytes.args.raw_bytes);
  // The id is 2^53 - 1, the largest integer a JavaScript number holds safely; it has to come
  // through without rounding. Arguments left out read as an empty object, not as null.
  auto no_args = std::get<BridgeRequest>(parse_bridge_request(R"({"id": 9007199254740991, "cmd": "ping"})"));
  EXPECT_EQ(no_args.args.json, Json::object());
  EXPECT_EQ(no_args.id, 9007199254740991);
}

TEST(BridgeRequest, RefusesARequestPastTheLimitUnreadUnderItsId) {
  std::string head = R"({"id":7,"cmd":"add_attachment","args":{"data":")";
  // The closing quote and two braces take 3 bytes, so the filler is limit + 1 - head - 3 letters
  // long and the whole text ends up exactly one byte over the limit.
  std::string text = head + std::string(bridge_request_limit + 1 - head.size() - 3, 'A') + "\"}}";
  ASSERT_EQ(text.size(), bridge_request_limit + 1);
  // The id stands at the front of the text, and the rejection still has to carry it so that the
  // page can match the refusal to its call.
  auto refused = std::get<BridgeRejection>(parse_bridge_request(text));
  EXPECT_EQ(refused.id, 7);
  EXPECT_EQ(refused.error, "Invalid bridge request: the request is larger than the limit of 256 MiB");
}

// The expected id is null where no usable integer can be read. When the id is repeated the first
// one decides: 13 followed by 99 gives 13, but 13.5 followed by 99 gives null and doesn't fall
// through to 99. A quoted "id" inside an argument string is text and doesn't count.
TEST(BridgeRequest, RejectsWhatItCannotRead) {
  struct Case {
    const char* text;
    // Json rather than an integer, so that a row can expect null.
    Json id;
  } cases[] = {
      {"", nullptr},
      {"[1]", nullptr},
      {R"({"cmd": "x"})", nullptr},
      // An id the page cannot have sent as a safe integer is refused, under the integer its text reads
      // back as where there is one.
      {R"({"id": "1", "cmd": "x"})", 1},
      {R"({"id": "5008", "cmd": "x"})", 5008},
      {R"({"id": 12.0, "cmd": "x"})", 12},
      {R"({"id": 6.5, "cmd": "ping"})", nullptr},
      {R"({"id": 9007199254740992, "cmd": "x"})", nullptr},
      {R"({"id": 1e400, "cmd": "x"})", nullptr},
      {R"({"id": "05", "cmd": "x"})", nullptr},
      {R"({"id": [1], "cmd": "x"})", nullptr},
      {R"({"id": 1, "cmd": "x", "cmd": "y"})", 1},
      // Refused by the strict reader, yet the id can be read: the caller gets its answer.
      {R"({"cmd": "x", "args": {"t": "\ud800", "n": [1, {"a": "}"}]}, "id": 11})", 11},
      {R"({"id": 12, "cmd": "x"} trailing)", 12},
      {R"( {"id" : 13 , "id": 99, "cmd": "x"})", 13},
      {R"( {"id" : 13.5 , "id": 99, "cmd": "x"})", nullptr},
      {R"({"args": "\"id\": 2", "id": "14", "cmd": "x", "cmd": "y"})", 14},
      {R"({"cmd": "x", "cmd": "y")", nullptr},
      {R"({"id": 2})", 2},
      {R"({"id": 3, "cmd": ""})", 3},
      {R"({"id": 4, "cmd": "x", "args": {}, "bytes": "AA=="})", 4},
      {R"({"id": 5, "cmd": "x", "bytes": "AA="})", 5},
      {R"({"id": 6, "cmd": "x", "bytes": 12})", 6},
      // Base64 as core reads it: the spare bits of the last symbol are zero.
      {R"({"id": 7, "cmd": "x", "bytes": "AB=="})", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_bridge_request(c.text);
    ASSERT_TRUE(std::holds_alternative<BridgeRejection>(parsed));
    EXPECT_EQ(std::get<BridgeRejection>(parsed).id, c.id);
    EXPECT_TRUE(std::get<BridgeRejection>(parsed).error.starts_with("Invalid bridge request: "));
    // The JSON library's exception text must not reach the page; the message has to be the
    // bridge's own.
    EXPECT_EQ(std::get<BridgeRejection>(parsed).error.find("json.exception"), std::string::npos);
  }
}

// Positions count from 1 and name the byte where reading failed, not where the bad word began.
// "not json" fails at byte 2, because "n" could still start null. In the trailing case the word
// starts at byte 24, but "tr" could still become true, so the "a" at byte 26 is reported.
TEST(BridgeRequest, SaysInItsOwnWordsWhereATextStopsBeingJson) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Invalid bridge request: the text is not JSON (unreadable at byte 1)"},
      {"not json", "Invalid bridge request: the text is not JSON (unreadable at byte 2)"},
      {R"({"id": 12, "cmd": "x"} trailing)", "Invalid bridge request: the text is not JSON (unreadable at byte 26)"},
      {R"({"id": 1, "cmd": "x", "args": {"t": "\udc00"}})", "Invalid bridge request: the text is not JSON (unreadable at byte 43)"},
      {R"({"id": 1, "cmd": "x", "cmd": "y"})", "Invalid bridge request: duplicate field `cmd`"},
  };
  for (auto [text, error] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_bridge_request(text);
    ASSERT_TRUE(std::holds_alternative<BridgeRejection>(parsed));
    EXPECT_EQ(std::get<BridgeRejection>(parsed).error, error);
  }
}

TEST(BridgeReply, CarriesTheIdAndEitherTheValueOrTheErrorText) {
  EXPECT_EQ(reply_text(7, Json({{"x", 1}})), R"({"id":7,"ok":true,"value":{"x":1}})");
  EXPECT_EQ(reply_text(8, fail("no")), R"({"id":8,"ok":false,"error":"no"})");
  // A null payload is written out as null, not left out.
  EXPECT_EQ(event_text("idea_created", nullptr), R"({"event":"idea_created","payload":null})");
  // The detail travels as a JS string literal, quotes and line breaks escaped.
  EXPECT_EQ(dispatch_script("elvora:rep", "{\"a\":\"\\n\"}"),
            R"(window.__elvoraDeliver("elvora:rep","{\"a\":\"\\n\"}");)");
}

// json_dump serves as the reference here, so the script writer has to agree with it byte for byte,
// on control characters and malformed UTF-8 as well as on plain text.
TEST(BridgeReply, ScriptsEscapeEveryDetailAsTheJsonWriterDoes) {
  // The explicit length of 8 keeps the NUL inside the string; built from the bare literal it would
  // end after "nul".
  const std::string details[] = {
      "", "plain", "{\"a\":\"b\\\"c\"}", std::string("nul\0byte", 8), "\x01\x1f\x7f\b\f\n\r\t",
      "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80", "bad \xff byte", "cut \xe2\x82", "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80", "past \xf4\x90\x80\x80"};
  for (const std::string& detail : details) {
    SCOPED_TRACE(detail);
    EXPECT_EQ(dispatch_script("elvora:event", detail),
              "window.__elvoraDeliver(\"elvora:event\"," + json_dump(Json(detail)) + ");");
  }
  Json payload = {{"z", 1}, {"a", {{"text", "\xe2\x80\x9cq\xe2\x80\x9d \"x\""}}}, {"list", {1, nullptr, "\n"}}};
  // "event" is set before "payload", which is also their alphabetical order, so the expected text
  // is the same whether Json sorts its keys or keeps insertion order.
  Json whole = Json::object();
  whole["event"] = "workbench-message-stream";
  whole["payload"] = payload;
  EXPECT_EQ(event_text("workbench-message-stream", payload), json_dump(whole));
}

// Neighbouring posts with the same key are joined into one call. A closure, another key or a batch
// that would outgrow the limit starts a new one, so the seven posts before the first drain give
// six entries.
TEST(MainQueue, TextsPostedInARowRunAsOneBatchInPostingOrder) {
  MainQueue queue;
  std::vector<std::string> ran;
  // Builds a sink that logs "name/key:text"; the name shows which post's sink was run, the key
  // which batch it was given.
  auto to = [&ran](const char* name) {
    return [&ran, name](std::string_view key, const std::string& text) {
      ran.push_back(std::string(name) + "/" + std::string(key) + ":" + text);
    };
  };
  queue.post_batched("events", {"a"}, to("events"));
  queue.post_batched("events", {"b"}, to("events"));
  queue.post([&ran] { ran.push_back("closure"); });  // closes the batch: later text may not overtake it
  queue.post_batched("events", {"c"}, to("events"));
  queue.post_batched("other", {"d"}, to("other"));
  // "e" may not join "c" although the key is the same, since "d" was posted between them.
  queue.post_batched("events", {"e"}, to("events"));
  // This text fills a batch by itself, so adding it to the waiting "e" would pass the limit; it
  // runs separately and through its own sink.
  queue.post_batched("events", {std::string(MainQueue::batch_limit, 'x')}, to("big"));
  // Iterates without blocking and stops once no source is ready, which drains the queue without a
  // timeout.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"events/events:ab", "closure", "events/events:c", "other/other:d",
                                           "events/events:e", "big/events:" + std::string(MainQueue::batch_limit, 'x')}));
  // What is posted after a drain goes into a new batch.
  ran.clear();
  queue.post_batched("events", {"f"}, to("events"));
  // The pieces of one post are joined in order and an empty piece adds nothing, so with the
  // waiting "f" the sink gets "fgh".
  queue.post_batched("events", {"g", "", "h"}, to("events"));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran, std::vector<std::string>{"events/events:fgh"});
}

TEST(AppOrigin, IsExactlyTheAppSchemeOnLocalhost) {
  EXPECT_TRUE(is_app_uri("elvora://localhost/"));
  EXPECT_TRUE(is_app_uri("elvora://localhost/capture?x=1"));
  EXPECT_TRUE(is_app_uri("elvora://localhost"));
  EXPECT_FALSE(is_app_uri("elvora://localhost.example/"));
  EXPECT_FALSE(is_app_uri("elvora://other/"));
  EXPECT_FALSE(is_app_uri("https://localhost/"));
  EXPECT_FALSE(is_app_uri("asset://localhost/%2Ftmp%2Fa"));
}

TEST(NavigationTarget, OnlyWhatTheAppsFramesMayLoadWaitsForItsResponse) {
  struct Case {
    const char* uri;
    NavigationTarget target;
  } cases[] = {
      {"elvora://localhost/capture", NavigationTarget::app},
      {"asset://localhost/%2Ftmp%2Fa.pdf", NavigationTarget::frame_only},
      {"data:application/pdf;base64,JVBE", NavigationTarget::frame_only},
      {"HTTPS://example.com/doc.pdf", NavigationTarget::frame_only},
      {"about:blank", NavigationTarget::refused},
      {"about:srcdoc", NavigationTarget::refused},
      {"http://127.0.0.1:9/", NavigationTarget::refused},
      {"file:///etc/passwd", NavigationTarget::refused},
      {"javascript:alert(1)", NavigationTarget::refused},
      {"blob:elvora://localhost/0b6c", NavigationTarget::frame_only},
      {"blob:https://example.com/0b6c", NavigationTarget::refused},
      {"elvora://other/", NavigationTarget::refused},
      {"", NavigationTarget::refused},
  };
  for (const Case& c : cases) EXPECT_EQ(gtk_host::detail::classify_navigation_target(c.uri), c.target) << c.uri;
}

// The list ends with a null pointer. Kept paths stay in their order with percent escapes decoded,
// so "%20" becomes a space; a null list gives an empty result.
TEST(DroppedUris, KeepsLocalFilesOnly) {
  const char* uris[] = {"file:///tmp/a%20b.png", "https://example.com/x", "file:///home/u/notes.vsq", nullptr};
  EXPECT_EQ(gtk_host::detail::local_paths_of_uris(uris), (std::vector<std::string>{"/tmp/a b.png", "/home/u/notes.vsq"}));
  EXPECT_TRUE(gtk_host::detail::local_paths_of_uris(nullptr).empty());
}

TEST(PaintingMode, OnlyAMissingRenderNodeOrAskedForSoftwareGlMeansCpuPainting) {
  // Both directories hold a card0, so only the renderD128 entry tells them apart. The entries are
  // empty ordinary files, which means the check has to go by name and can't open a device.
  TempDir with_card, with_render_node;
  std::filesystem::create_directory(with_card / "by-path");
  std::ofstream(with_card / "card0");
  std::ofstream(with_render_node / "card0");
  std::ofstream(with_render_node / "renderD128");
  struct Case {
    std::filesystem::path dri;
    // Null stands for an unset variable. Unset, "" and "0" don't ask for software GL; "1" does,
    // even with a render node present.
    const char* always_software;
    bool software;
  } cases[] = {
      {with_render_node.path(), nullptr, false},
      {with_render_node.path(), "", false},
      {with_render_node.path(), "0", false},
      {with_render_node.path(), "1", true},
      {with_card.path(), nullptr, true},
      {with_card / "missing", nullptr, true},
  };
  // The failure message swaps null for "(unset)", because streaming a null char pointer is
  // undefined.
  for (const Case& c : cases)
    EXPECT_EQ(gtk_host::detail::software_gl_only(c.dri, c.always_software), c.software)
        << c.dri << " " << (c.always_software ? c.always_software : "(unset)");
}

}  // namespace
