// The Codex account against the fake App Server: reading, the browser sign-in and its end, cancel and
// sign-out; and the checks of the sign-in address.
#include <gtest/gtest.h>

#include "workbench/runtime/codex_account.h"
#include "workbench/runtime/codex_login.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/runtime_fixture.h"

using namespace std::chrono_literals;

namespace {

// Signed out is a null `account`, signed in an object of type "chatgpt"; `requiresOpenaiAuth` is
// true either way. The logout rule lets the sign-out test reuse the same set.
Json account_read(bool signed_in) {
  Json account = signed_in ? Json{{"type", "chatgpt"}, {"email", "ada@example.com"}, {"planType", "plus"}} : Json(nullptr);
  return Json{{"on", {{"initialize", Json::array({reply(Json::object())})},
                      {"account/read", Json::array({reply({{"account", account}, {"requiresOpenaiAuth", true}})})},
                      {"account/logout", Json::array({reply(Json::object())})}}}};
}

// With `hold_completion`, the completion waits for the test's release of "complete" after the error line.
Json sign_in_server(const Json& url, const Json& completion, bool hold_completion = false) {
  // The steps grow in the order they are played: the reply with the address, then, if a completion
  // is given, a pause of 300 ms, a line on the error output, the optional hold and the completion.
  // With a null `completion` the server replies and then says nothing more, which leaves the
  // sign-in open.
  Json login = Json::array({reply({{"authUrl", url}, {"loginId", "login-7"}, {"type", "chatgpt"}})});
  if (!completion.is_null()) {
    login.push_back(Json{{"sleep_ms", 300}});
    login.push_back(Json{{"stderr", "opening the browser"}});
    if (hold_completion) login.push_back(Json{{"await_file", "complete"}});
    login.push_back(notify("account/login/completed", completion));
  }
  return Json{{"on", {{"initialize", Json::array({reply(Json::object())})}, {"account/login/start", login}}}};
}

// Gives a null value while nothing has been published. A comparison of one of its fields with a
// text is then false, so a `wait_until` around it simply goes on polling.
Json last_account_event(RuntimeFixture& f) {
  auto events = f.events("workbench-codex-account-updated");
  return events.empty() ? Json() : events.back();
}

// The slot holds a pointer to the sign-in under way; null means there is none. It is read under
// its lock, because background threads may change it.
bool login_slot_empty(RuntimeFixture& f) { return !f.codex_login.lock().value()->get(); }

}  // namespace

// The first half feeds answers straight to the mapping; the second reads through a server, to see
// what is kept from the status stored before.
TEST(CodexAccount, ReadingMapsTheAnswerAndKeepsTheSignInFields) {
  struct Case {
    Json result;
    bool signed_in;
    Json email;
    bool requires_auth;
  };
  std::vector<Case> cases = {
      {{{"account", nullptr}, {"requiresOpenaiAuth", true}}, false, nullptr, true},
      {{{"account", {{"type", "chatgpt"}, {"email", "a@b.c"}, {"planType", "pro"}}}, {"requiresOpenaiAuth", false}}, true, "a@b.c", false},
      {{{"account", {{"type", "apiKey"}, {"email", "k@b.c"}}}}, false, "k@b.c", true},
      {Json::array(), false, nullptr, true},
  };
  for (const Case& c : cases) {
    CodexAccountStatus status = account_status_from_read(SortedJson(c.result));
    Json json = to_json(status);
    EXPECT_EQ(status.signed_in, c.signed_in) << c.result.dump();
    EXPECT_EQ(json["email"], c.email) << c.result.dump();
    EXPECT_EQ(status.requires_openai_auth, c.requires_auth) << c.result.dump();
  }
  // Through a server: stored without an event, the sign-in fields carried over, the server stopped.
  RuntimeFixture f(account_read(true));
  // A sign-in under way is stored before the read. The answer of the server knows nothing of it,
  // so `loginInProgress` and `loginId` in the result can come only from this stored status.
  CodexAccountStatus during;
  during.login_in_progress = true;
  during.login_id = "login-1";
  ASSERT_TRUE(publish_codex_account(f.app(), during, false));
  auto read = read_codex_account(f.app());
  ASSERT_TRUE(read) << read.error();
  // Comparing the dumped text checks the names, their order and the explicit nulls as well as the
  // values.
  EXPECT_EQ(to_json(*read).dump(), R"({"signedIn":true,"email":"ada@example.com","planType":"plus","requiresOpenaiAuth":true,"loginInProgress":true,"loginId":"login-1","lastError":null})");
  EXPECT_TRUE(f.events("workbench-codex-account-updated").empty());
  EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(0)); }));
}

// The script answers `initialize` and has no rule for `account/read`, so that request stays open
// until the time limit ends it.
TEST(CodexAccount, AFailedReadStopsItsServer) {
  RuntimeFixture f(Json{{"on", {{"initialize", Json::array({reply(Json::object())})}}}});
  // Set before the read begins, so that it bounds the wait for the answer that never comes.
  f.app().settings.timings.request_timeout = 4s;
  auto read = read_codex_account(f.app());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Timed out waiting for Codex App Server response: account/read");
  // Shows that a server was really started; the check below also dereferences its number.
  ASSERT_TRUE(f.fake().pid(0));
  EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(0)); }));
}

TEST(CodexAccount, SignInOpensTheTrustedAddressAndItsCompletionPublishesTheAccount) {
  // Three servers start in turn: number 0 reads a signed-out account, number 1 carries the
  // sign-in, and number 2 reads the account again after the completion. The final event takes its
  // email and plan from that last read.
  RuntimeFixture f(Json{{"instances", Json::array({account_read(false),
                                                   sign_in_server("HTTPS://Auth.OpenAI.com/oauth?x=1",
                                                                  {{"success", true}, {"loginId", "login-7"}}, true),
                                                   account_read(true)})}});
  auto started = start_codex_login(f.app());
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->login_in_progress);
  EXPECT_EQ(started->login_id, "login-7");
  auto calls = f.host.calls_snapshot();
  ASSERT_FALSE(calls.empty());
  // The scheme and the host are put in lower case before the address is opened; the path and the
  // query stay as the server sent them.
  EXPECT_EQ(calls.back(), "open_uri:https://auth.openai.com/oauth?x=1");
  EXPECT_FALSE(login_slot_empty(f));
  // A second start while one runs starts nothing.
  auto again = start_codex_login(f.app());
  ASSERT_TRUE(again);
  // The two are the account read and the sign-in server. The second call succeeds without adding a
  // third.
  EXPECT_EQ(f.fake().started(), 2);

  // While it runs, its error output is the last error; the error pipe is read apart from the replies, so
  // the completion waits until it has been published.
  auto saw_stderr = [&] {
    for (const Json& event : f.events("workbench-codex-account-updated"))
      if (event["lastError"] == "opening the browser") return true;
    return false;
  };
  EXPECT_TRUE(wait_until(saw_stderr));
  f.fake().release("complete");

  // `saw_stderr` has already found an event, so there is an object here to take `signedIn` from.
  ASSERT_TRUE(wait_until([&] { return last_account_event(f).value("signedIn", false); }));
  // Success clears both sign-in fields and also the error line published on the way.
  EXPECT_EQ(last_account_event(f).dump(), R"({"signedIn":true,"email":"ada@example.com","planType":"plus","requiresOpenaiAuth":true,"loginInProgress":false,"loginId":null,"lastError":null})");
  EXPECT_TRUE(login_slot_empty(f));
  EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(1)); }));
}

// Each block has its own fixture, so its servers, events and sign-in slot are gone before the next
// begins.
TEST(CodexAccount, SignInFailuresPublishWhatWentWrong) {
  {
    SCOPED_TRACE("the server reports a failed sign-in");
    RuntimeFixture f(Json{{"instances", Json::array({account_read(false),
                                                     sign_in_server("https://chatgpt.com/auth", {{"success", false}, {"error", "denied"}}),
                                                     account_read(false)})}});
    ASSERT_TRUE(start_codex_login(f.app()));
    ASSERT_TRUE(wait_until([&] { return last_account_event(f)["lastError"] == "denied"; }));
    // After a failure `loginId` still names the attempt while `loginInProgress` is false. A
    // success or a cancel sets it to null.
    EXPECT_EQ(last_account_event(f).dump(), R"({"signedIn":false,"email":null,"planType":null,"requiresOpenaiAuth":true,"loginInProgress":false,"loginId":"login-7","lastError":"denied"})");
    EXPECT_TRUE(login_slot_empty(f));
  }
  {
    SCOPED_TRACE("an address outside the trusted domains");
    // The host begins with "chatgpt.com" but ends in "evil.example", and the end is what decides.
    // Two scripts are enough, as the start fails at the address check.
    RuntimeFixture f(Json{{"instances", Json::array({account_read(false),
                                                     sign_in_server("https://chatgpt.com.evil.example/auth", nullptr)})}});
    auto started = start_codex_login(f.app());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Codex auth URL host is not trusted.");
    EXPECT_TRUE(login_slot_empty(f));
    EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(1)); }));
    // The address has to be refused before the host is asked to open anything, so no such call may
    // be recorded.
    for (const std::string& call : f.host.calls_snapshot()) EXPECT_FALSE(call.starts_with("open_uri"));
  }
  {
    SCOPED_TRACE("the browser cannot be opened");
    Json waiting = sign_in_server("https://chatgpt.com/auth", nullptr);
    // Without this rule the cancel request further down would get no reply from the server.
    waiting["on"]["account/login/cancel"] = Json::array({reply(Json::object())});
    RuntimeFixture f(Json{{"instances", Json::array({account_read(false), waiting, account_read(false)})}});
    // Makes the fake host's `open_uri` fail; its error becomes the second half of the text
    // expected below.
    f.host.failing.insert("open_uri");
    auto started = start_codex_login(f.app());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Failed to open ChatGPT sign-in: open_uri failed");
    // The sign-in waits on its address, shown to be opened by hand, until it is cancelled.
    EXPECT_EQ(last_account_event(f).dump(), R"({"signedIn":false,"email":null,"planType":null,"requiresOpenaiAuth":true,"loginInProgress":true,"loginId":"login-7","lastError":"Failed to open ChatGPT sign-in: open_uri failed","authUrl":"https://chatgpt.com/auth"})");
    EXPECT_FALSE(login_slot_empty(f));
    // A browser that does not open leaves the server running, because the sign-in can still be
    // completed through it.
    EXPECT_TRUE(process_alive(*f.fake().pid(1)));
    auto cancelled = cancel_codex_login(f.app());
    ASSERT_TRUE(cancelled) << cancelled.error();
    // `authUrl` is a key of the JSON only while there is an address to show; it is left out
    // afterwards, not set to null.
    EXPECT_FALSE(to_json(*cancelled).contains("authUrl"));
    EXPECT_TRUE(login_slot_empty(f));
    EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(1)); }));
  }
}

// The server never reports a completion by itself here, so the sign-in is still open when the
// cancel comes. Cancelling has to empty the slot, clear both sign-in fields and stop the server.
TEST(CodexAccount, CancelEndsTheSignInAndALateCompletionChangesNothing) {
  Json slow = sign_in_server("https://chatgpt.com/auth", nullptr);
  slow["on"]["account/login/cancel"] = Json::array({reply(Json::object())});
  RuntimeFixture f(Json{{"instances", Json::array({account_read(false), slow, account_read(false)})}});
  ASSERT_TRUE(start_codex_login(f.app()));
  auto cancelled = cancel_codex_login(f.app());
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_FALSE(cancelled->login_in_progress);
  EXPECT_FALSE(cancelled->login_id.has_value());
  EXPECT_TRUE(login_slot_empty(f));
  // The first argument is the number of the server, here the one carrying the sign-in. The request
  // has to pass on the id from its login reply, "login-7".
  EXPECT_EQ(f.fake().requests(1, "account/login/cancel").at(0)["params"], Json({{"loginId", "login-7"}}));
  EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(1)); }));
}

// The server sends the failed completion first and replies to the cancel 200 ms later, so the
// failure arrives while the cancel is still waiting. It must not end up as the last error of a
// sign-in the user has given up.
TEST(CodexAccount, AFailedCompletionReportedDuringTheCancelDoesNotOverwriteIt) {
  Json slow = sign_in_server("https://chatgpt.com/auth", nullptr);
  slow["on"]["account/login/cancel"] = Json::array({notify("account/login/completed", {{"loginId", "login-7"}, {"success", false}}),
                                                     Json{{"sleep_ms", 200}}, reply(Json::object())});
  RuntimeFixture f(Json{{"instances", Json::array({account_read(false), slow, account_read(false)})}});
  // The second argument takes the place of opening the browser; an empty `Status` means it worked.
  ASSERT_TRUE(start_codex_login(f.app(), [](const std::string&) -> Status { return {}; }));
  auto cancelled = cancel_codex_login(f.app());
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(1)); }));
  // A background thread could still publish the failure after the cancel has returned. Reading the
  // last event before the threads are idle could miss it.
  ASSERT_TRUE(f.app().threads->wait_idle(10s));
  Json last = last_account_event(f);
  EXPECT_EQ(last["loginInProgress"], false);
  EXPECT_EQ(last["lastError"], nullptr) << last.dump();
}

// The run and the sign-out use different servers: number 0 carries the endless turn, number 1
// answers `account/logout`.
TEST(CodexAccount, SignOutStopsTheWorkbenchSessionsFirst) {
  Json script = turn_script(Json::array());  // a turn that never ends
  // Kept in a variable because `begin` and `end` must come from the same object, which also has to
  // outlive the loop.
  const Json account_rules = account_read(false)["on"];
  // Adds the account rules to those of the turn script. A rule with the same name, such as
  // `initialize`, is replaced. The fixture then gives this one combined script to both servers.
  for (auto it = account_rules.begin(); it != account_rules.end(); ++it) script["on"][it.key()] = it.value();
  RuntimeFixture f(script);
  f.sign_in();
  Workbench workbench = f.add_workbench();
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "Long"});
  ASSERT_TRUE(started);
  ASSERT_TRUE(wait_until([&] { return f.run_status(started->run.id) == "running"; }));
  auto out = logout_codex_account(f.app());
  ASSERT_TRUE(out) << out.error();
  EXPECT_FALSE(out->signed_in);
  EXPECT_EQ(f.run_status(started->run.id), "interrupted");
  EXPECT_EQ(f.run_summary(started->run.id), "Run interrupted because ChatGPT was signed out.");
  // Checked without waiting: the server of the run has to be gone when the sign-out returns.
  EXPECT_FALSE(process_alive(*f.fake().pid(0)));
  EXPECT_EQ(f.fake().requests(1, "account/logout").size(), 1u);
  EXPECT_EQ(last_account_event(f)["signedIn"], false);
}

// The allowed domains are passed in, so the table does not depend on the list the program uses.
TEST(CodexAccount, TheSignInAddressMustBeHttpsOnATrustedDomain) {
  const std::vector<std::string> trusted = {"chatgpt.com", "openai.com"};
  struct Case {
    const char* url;
    const char* expected;  // the normalised address, or the error text
    bool ok;
  };
  // A host passes if it is one of the domains or ends in a dot and the domain: "a.b.openai.com"
  // passes, while "notchatgpt.com" lacks the dot and "chatgpt.com.example" has the domain at the
  // wrong end. The `http` case has an allowed host, so its error is about the scheme alone.
  std::vector<Case> cases = {
      {"https://auth.openai.com/oauth/authorize?client=x", "https://auth.openai.com/oauth/authorize?client=x", true},
      {"HTTPS://CHATGPT.COM/auth", "https://chatgpt.com/auth", true},
      {"https://a.b.openai.com/", "https://a.b.openai.com/", true},
      {"http://chatgpt.com/auth", "Codex auth URL must use HTTPS.", false},
      {"https://notchatgpt.com/", "Codex auth URL host is not trusted.", false},
      {"https://chatgpt.com.example/", "Codex auth URL host is not trusted.", false},
      {"https://104.18.32.47/", "Codex auth URL host is not trusted.", false},
      {"not a url", "Codex returned an invalid auth URL.", false},
  };
  for (const Case& c : cases) {
    auto checked = validate_auth_url(c.url, trusted);
    // A result holds either the address or the error, so each branch first asserts which one is
    // there before it reads it.
    if (c.ok) {
      ASSERT_TRUE(checked) << c.url << ": " << checked.error();
      EXPECT_EQ(*checked, c.expected);
    } else {
      ASSERT_FALSE(checked) << c.url;
      EXPECT_EQ(checked.error(), c.expected) << c.url;
    }
  }
  // The text for a server that gives no address at all, distinct from the one for an address that
  // cannot be parsed.
  EXPECT_EQ(missing_auth_url_text(), "Codex App Server did not return an auth URL.");
}
