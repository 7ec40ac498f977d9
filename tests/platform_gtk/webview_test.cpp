// The host through real web views: scheme responses, the bridge, labels, permissions and frames.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <future>
#include <sstream>

#include "config/app_config.h"
#include "config/asset_scope.h"
#include "core/framework_errors.h"
#include "fixture_assets.h"
#include "harness.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/plugins.h"
#include "support/temp_dir.h"

using gtk_host::GCharPtr;
using harness::run_js;

namespace {

// Pages build objects in their own key order; compare JSON values without it.
SortedJson unordered(const Json& value) { return SortedJson::parse(value.dump()); }
// Only object keys are sorted by the reparse; array order still counts, and EXPECT_EQ prints both
// values when they differ.
#define EXPECT_JSON_EQ(a, b) EXPECT_EQ(unordered(a), unordered(b))

// The helpers are static and reach the pages through `loaded`, so what a script leaves on `window`
// can still be there for a later script. Tests that count replies or events therefore empty the
// page's array first.
class WebViewTest : public harness::LoadedHostSuite {
 protected:

  // Runs `body` as the inside of an async function, so it may await and must use return to give a
  // value; scripts run for their effect return null. A failed script records a test failure
  // without ending the test, and the caller goes on with a null value.
  static Json js(std::string_view label, const std::string& body) {
    auto result = run_js(loaded->view(label), body);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
    return result ? *result : Json();
  }
  // A call through the page's bridge: {"ok": true, "value"} or {"ok": false, "error"}.
  static Json attempt(std::string_view label, std::string_view cmd, const Json& args = Json::object()) {
    // Both the command and its arguments go in as JSON text, which is also a valid JavaScript
    // literal, so quotes and backslashes in them cannot break the script.
    return js(label, "return await window.attempt(" + json_dump(std::string(cmd)) + ", " + json_dump(args) + ");");
  }

};

// The expected policy is built with the host's own csp_header from the fixture's two hashes, so a
// change to the policy's wording does not need repeating here, while a missing hash or header
// still shows.
TEST_F(WebViewTest, EveryHtmlPageCarriesThePolicyHeaderAndOtherFilesTheirType) {
  const std::string policy = config::csp_header({fixture::script_hash, fixture::inline_hash});
  struct Case {
    const char* path;
    const char* type;
    bool html;
  } cases[] = {
      {"/", "text/html", true},
      {"/capture", "text/html", true},
      {"/app.js", "text/javascript", false},
      {"/fonts/google%2Dfonts.css", "text/css", false},
  };
  // The fetches run inside the main page and so go through the app's own scheme. The font path
  // spells its hyphen as %2D: it is answered with 200 only if the path is percent-decoded before
  // the lookup.
  for (const Case& c : cases) {
    Json got = js("main", std::string("const r = await fetch(") + json_dump(std::string(c.path)) +
                              "); return {status: r.status, type: r.headers.get('content-type'),"
                              " csp: r.headers.get('content-security-policy')};");
    SCOPED_TRACE(c.path);
    EXPECT_EQ(got["status"], 200);
    // Only the start is compared, so a type followed by a charset parameter passes too.
    EXPECT_TRUE(got["type"].get<std::string>().starts_with(c.type)) << got["type"];
    // Headers.get gives null for a header that is absent, so the other files are checked to carry
    // no policy at all, not just a different one.
    if (c.html)
      EXPECT_EQ(got["csp"], policy);
    else
      EXPECT_TRUE(got["csp"].is_null());
  }
}

TEST_F(WebViewTest, BridgeAnswersCommandsFromTheMainThreadAndFromOthers) {
  // The echo reply returns the label the host saw, the arguments and whether the request brought
  // raw bytes. The comparison covers the whole reply, so an extra field would fail it as well.
  Json now = attempt("main", "echo", {{"a", 1}});
  EXPECT_JSON_EQ(now, Json({{"ok", true}, {"value", {{"label", "main"}, {"args", {{"a", 1}}}, {"rawBytes", false}}}}));
  Json later = attempt("main", "echo_later", {{"b", "two"}});
  EXPECT_EQ(later["value"]["args"], Json({{"b", "two"}}));
  EXPECT_JSON_EQ(attempt("main", "fail"), Json({{"ok", false}, {"error", "boom"}}));

  // This request is written by hand because it carries `bytes` in place of `args`. The page then
  // polls its replies for the id, 200 rounds of 10 ms or about two seconds; without a reply the
  // script returns undefined and the check below fails.
  Json bytes = js("main", R"(
    const id = 777;
    window.send(JSON.stringify({id, cmd: 'echo', bytes: 'AAEC'}));
    for (let i = 0; i < 200 && !window.replies.some((r) => r.id === id); i++) await new Promise((r) => setTimeout(r, 10));
    return window.replies.find((r) => r.id === id);)");
  EXPECT_EQ(bytes["value"]["rawBytes"], true);
}

TEST_F(WebViewTest, ACallNeverAnsweredGetsNoReplyAndTheBridgeGoesOn) {
  // The unanswered request goes out before the echo, so a bridge that waited for each answer in
  // turn would never reach the echo. Emptying `replies` first makes the final count exact: one
  // entry, the echo's, even after 200 ms more in which a stray reply could arrive.
  Json got = js("main", R"(
    window.replies.length = 0;
    window.send(JSON.stringify({id: 4242, cmd: 'never', args: {}}));
    const after = await window.attempt('echo', {n: 1});
    await new Promise((r) => setTimeout(r, 200));
    return {after, replies: window.replies.map((r) => r.id)};)");
  EXPECT_EQ(got["after"]["value"]["args"], Json({{"n", 1}}));
  EXPECT_EQ(got["replies"].size(), 1u) << got["replies"];
}

// A reply belongs to the document that asked: once the page has been replaced it goes nowhere, and the
// new document gets only the answers to its own requests.
TEST_F(WebViewTest, AReplyToAReplacedDocumentNeverReachesTheNewOne) {
  gtk_host::AppWindow& capture = *loaded->host().find_window("capture");
  // Uses send and not attempt: attempt waits for an answer, which this test holds back, so the
  // script would not return.
  js("capture", "window.send(JSON.stringify({id: 6001, cmd: 'held', args: {}})); return null;");
  std::vector<Responder> held;
  // The request reaches the host only while the main loop runs. Each responder is moved out into
  // `held`, where it outlives the reload and can be called at a moment the test chooses.
  ASSERT_TRUE(harness::spin_until([&] {
    for (Responder& respond : loaded->take_held()) held.push_back(std::move(respond));
    return !held.empty();
  }));
  // Taken before the reload, since a change of this number is how the wait below knows that the
  // new document has replaced the old one.
  const uint64_t document = capture.document;
  webkit_web_view_reload(capture.view);
  // The new document first, then its page: asked before the commit, the old page answers while the wait
  // for its answer lets the commit happen.
  ASSERT_TRUE(harness::spin_until([&] {
    if (capture.document == document) return false;
    auto ready = run_js(capture.view, "return window.fixtureReady === true;");
    return ready && *ready == true;
  }));
  // Answers the old request only now, when a ready page stands in the same view and could wrongly
  // receive it.
  held.front()(Json{{"late", true}});
  // The new page's own round trip, followed by 200 ms, gives the late reply time to turn up. One
  // reply with another id than 6001 means that it was dropped.
  Json got = js("capture", R"(
    const answer = await window.attempt('echo_later', {n: 2});
    await new Promise((r) => setTimeout(r, 200));
    return {answer: answer.ok, replies: window.replies.map((r) => r.id)};)");
  EXPECT_EQ(got["answer"], true);
  EXPECT_EQ(got["replies"].size(), 1u) << got["replies"];
  EXPECT_NE(got["replies"][0], 6001) << got["replies"];
}

// A request that cannot be read still gets an answer, and it carries the id whenever one could be
// recovered, so that the page's waiting call can end; otherwise the id is null.
TEST_F(WebViewTest, UnreadableRequestsGetAnErrorReply) {
  struct Case {
    const char* text;
    Json id;
  } cases[] = {
      {"not json", nullptr},
      {R"({"id": 1, "id": 2, "cmd": "echo"})", 1},  // duplicate keys are refused
      {R"({"id": 33, "cmd": "echo", "args": {"t": "\udc00"}})", 33},
      {R"({"id": 34, "cmd": "echo"}{"id": 35})", 34},
      {R"({"id": 31})", 31},
      {R"({"id": 32, "cmd": "echo", "bytes": "@@@"})", 32},
  };
  // The cases fail at different stages: text that is not JSON, a repeated key where the first id
  // is kept, an escaped lone surrogate, a second object after the first, a missing command, and
  // bytes with characters outside the base64 alphabet.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is encoded once more as a JavaScript string, so the page sends exactly the
    // characters of the case, malformed or not. Since `replies` has just been emptied, its first
    // entry is the answer to this request, even when that answer's id is null.
    Json reply = js("main", "window.replies.length = 0; window.send(" + json_dump(std::string(c.text)) + R"();
      for (let i = 0; i < 200 && window.replies.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
      return window.replies[0];)");
    EXPECT_EQ(reply["id"], c.id);
    EXPECT_EQ(reply["ok"], false);
    // Only the prefix is fixed; the rest may carry the parser's own message.
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("Invalid bridge request: ")) << reply["error"];
  }
}

TEST_F(WebViewTest, TheLabelIsTheViewsOwnWhateverThePageClaims) {
  // The page can read its label from the root element, but that attribute is only a copy: the
  // steps below overwrite it and the host's view of the label must not move.
  Json marks = js("capture", "const d = document.documentElement.dataset; return [d.elvoraLabel, d.elvoraVersion];");
  EXPECT_EQ(marks, Json({"capture", config::version}));

  js("capture", "document.documentElement.dataset.elvoraLabel = 'main'; return null;");
  // The second attempt to pose as main puts the other label into the request itself, under two
  // field names. The host's echo names the label it used, so it shows whether either claim was
  // believed.
  Json spoofed = js("capture", R"(
    window.send(JSON.stringify({id: 901, cmd: 'echo', args: {}, label: 'main', webview: 'main'}));
    for (let i = 0; i < 200 && !window.replies.some((r) => r.id === 901); i++) await new Promise((r) => setTimeout(r, 10));
    return window.replies.find((r) => r.id === 901);)");
  EXPECT_EQ(spoofed["value"]["label"], "capture");
  // Permissions must follow the real label too. The command is one that main may call and capture
  // may not, so success here would mean that the changed attribute had been believed.
  EXPECT_JSON_EQ(attempt("capture", "plugin:app|version"),
            Json({{"ok", false}, {"error", framework_errors::operation_not_allowed("plugin:app|version", "capture")}}));
}

// Each operation is allowed or refused by the label of the calling view, so the same command can
// succeed in one window and fail in the other: the version is for main alone, the inner size for
// capture alone.
TEST_F(WebViewTest, PluginOperationsFollowThePermissionTableByLabel) {
  auto refused = [](const char* op, const char* label) {
    return Json({{"ok", false}, {"error", framework_errors::operation_not_allowed(op, label)}});
  };
  struct Case {
    const char* label;
    const char* op;
    Json args;
    Json expected;
  } cases[] = {
      {"main", "plugin:app|version", Json::object(), {{"ok", true}, {"value", config::version}}},
      {"capture", "plugin:app|version", Json::object(), refused("plugin:app|version", "capture")},
      {"main", "plugin:App|version", Json::object(), refused("plugin:App|version", "main")},
      {"capture", "plugin:window|inner_size", Json::object(), {{"ok", true}, {"value", {{"width", 600}, {"height", 300}}}}},
      {"main", "plugin:window|inner_size", Json::object(), refused("plugin:window|inner_size", "main")},
      {"capture", "plugin:credentials|get", {{"service", "elvora"}, {"user", "u"}}, refused("plugin:credentials|get", "capture")},
      {"capture", "plugin:shell|open", {{"path", "https://example.com"}}, refused("plugin:shell|open", "capture")},
      {"capture", "plugin:event|send", {{"event", "x"}}, refused("plugin:event|send", "capture")},
      {"main", "plugin:dialog|message", {{"message", "hi"}}, refused("plugin:dialog|message", "main")},
      {"main", "plugin:updater|check", Json::object(), {{"ok", false}, {"error", "No update server is configured."}}},
  };
  // Two cases are easy to misread. `plugin:App|version` is refused even to main because names are
  // matched by exact case. The updater call passes the permission check, and its error comes from
  // the operation itself, which is why its text differs from a refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.op);
    EXPECT_JSON_EQ(attempt(c.label, c.op, c.args), c.expected);
  }
  // Listening twice for one event gives two registrations with their own ids, so that ending one
  // leaves the other in place. The first is ended below by its id, and the answer has a null
  // value.
  Json first = attempt("capture", "plugin:event|listen", {{"event", "capture-close-requested"}});
  Json second = attempt("capture", "plugin:event|listen", {{"event", "capture-close-requested"}});
  ASSERT_TRUE(first["value"].is_number_integer());
  EXPECT_NE(first["value"], second["value"]);
  EXPECT_JSON_EQ(attempt("capture", "plugin:event|unlisten", {{"event", "capture-close-requested"}, {"id", first["value"]}}),
            Json({{"ok", true}, {"value", nullptr}}));
}

TEST_F(WebViewTest, ShellOpenAndFileReadRefuseWhatTheyMayNotTouch) {
  // Main may call shell open, as a later test does with an https address, so this refusal is about
  // the address and not about the label. The message quotes the address as it was given.
  Json file_address = attempt("main", "plugin:shell|open", {{"path", "file:///etc/passwd"}});
  EXPECT_EQ(file_address["ok"], false);
  EXPECT_EQ(file_address["error"], "The address \"file:///etc/passwd\" is not allowed to be opened.");
  // A path the window's open dialog never returned.
  Json read = attempt("main", "plugin:fs|read_file", {{"path", "/etc/hostname"}});
  EXPECT_EQ(read["ok"], false);
  // The comparison stops after the path, leaving the rest of the message free to explain the
  // refusal.
  EXPECT_TRUE(read["error"].get<std::string>().starts_with("forbidden path: /etc/hostname")) << read["error"];
}

// Runs the main loop until a visible file chooser dialog exists and returns it, or null when the
// wait runs out. The caller gets a borrowed pointer, which holds only as long as the dialog does.
GtkFileChooser* wait_for_file_chooser() {
  GtkFileChooser* found = nullptr;
  // The result of the wait is not needed, since `found` is still null after a timeout.
  harness::spin_until([&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
        found = GTK_FILE_CHOOSER(item->data);
    // Frees only the list; the widgets in it belong to GTK.
    g_list_free(toplevels);
    return found != nullptr;
  });
  return found;
}

// The chooser accepts only once it has loaded the folder and selected the file: answer until it goes.
bool accept_file_chooser(GtkFileChooser* chooser) {
  // The dialog may be destroyed as soon as it accepts, and the loop still asks the widget whether
  // it is visible afterwards. This reference keeps the object alive for that question and is given
  // back below.
  g_object_ref(chooser);
  // Each round sends the accept response and then runs the main loop for 50 ms, so the chooser can
  // get on with loading and a response that came too early is followed by another.
  bool gone = harness::spin_until([&] {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    harness::spin_for(std::chrono::milliseconds(50));
    return !gtk_widget_get_visible(GTK_WIDGET(chooser));
  });
  g_object_unref(chooser);
  return gone;
}

TEST_F(WebViewTest, AFileChosenInTheOpenDialogMayBeReadByThatWindow) {
  TempDir folder;
  // The length is given explicitly because the content starts with a zero byte, at which a plain C
  // string would end.
  write_file(folder / "chosen.bin", std::string("\x00\x01\xff", 3));
  const std::string chosen = (folder / "chosen.bin").string();
  // The promise is parked in `window.opening` and the script returns at once. Awaiting it here
  // would block the test, as the dialog is answered by the lines below; the result is collected
  // once the dialog has gone.
  js("main", "window.opening = window.attempt('plugin:dialog|open', {options: {title: 'Pick', filters: "
             "[{name: 'Binary', extensions: ['bin']}]}}); return null;");
  GtkFileChooser* chooser = wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(gtk_file_chooser_set_filename(chooser, chosen.c_str()));
  ASSERT_TRUE(accept_file_chooser(chooser));
  EXPECT_JSON_EQ(js("main", "return await window.opening;"), Json({{"ok", true}, {"value", chosen}}));
  // The same call was refused for a path that no dialog had returned; choosing the file is what
  // opens it to this window. The bytes arrive as an array of numbers, so the three bytes written
  // above read 0, 1, 255.
  EXPECT_JSON_EQ(attempt("main", "plugin:fs|read_file", {{"path", chosen}}), Json({{"ok", true}, {"value", {0, 1, 255}}}));

  js("main", "window.opening = window.attempt('plugin:dialog|open', {options: {multiple: true}}); return null;");
  chooser = wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  // Cancelling is not an error: the call succeeds with a null value, also when several files were
  // asked for, where an empty array might be expected.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_JSON_EQ(js("main", "return await window.opening;"), Json({{"ok", true}, {"value", nullptr}}));
}

// A save dialog built ahead of time serves the window's next save, with that save's own title and options.
TEST_F(WebViewTest, APreparedSaveDialogServesTheNextSaveWithItsOptions) {
  gtk_host::AppWindow* window = loaded->host().find_window("main");
  ASSERT_NE(window, nullptr);
  // Fills the window's `spare_save_dialog` before any page asks for one. The save below takes it,
  // which the test sees by the field being null again while the dialog is on screen.
  gtk_host::prepare_save_dialog(*window);
  ASSERT_NE(window->spare_save_dialog, nullptr);
  TempDir folder;
  const std::string target = (folder / "plan.png").string();
  // The promise is kept on `window` here too, so that the script can return while the dialog is
  // still open. The default path is a full path, from which the dialog must show only the last
  // part, plan.png, as the name.
  js("main", "window.saving = window.attempt('plugin:dialog|save', {options: {title: 'Export', filters: "
             "[{name: 'PNG Image', extensions: ['png']}], defaultPath: " + json_dump(target) + "}}); return null;");
  GtkFileChooser* chooser = wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  // The dialog has passed from the window to this save, so the window must not offer it a second
  // time.
  EXPECT_EQ(window->spare_save_dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Export");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  // The caller owns this string, and the smart pointer frees it.
  GCharPtr name(gtk_file_chooser_get_current_name(chooser));
  EXPECT_STREQ(name.get(), "plan.png");
  // The list is the caller's to free but the filters in it are not. A count of exactly one shows
  // that the filter of this save is the only one in the dialog.
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  EXPECT_EQ(g_slist_length(filters), 1u);
  g_slist_free(filters);
  ASSERT_TRUE(accept_file_chooser(chooser));
  // The call answers with the path that was chosen, here the default path accepted unchanged.
  EXPECT_JSON_EQ(js("main", "return await window.saving;"), Json({{"ok", true}, {"value", target}}));
}

// A download of the page's own Blob asks where to save it and tells the page how it ended; a cancelled
// dialog writes nothing.
TEST_F(WebViewTest, APageDownloadIsSavedWhereTheUserChoseAndReported) {
  TempDir folder;
  const std::string target = (folder / "notes copy.txt").string();
  // Builds the script for one download. It resets `window.events` so that an earlier download's
  // report cannot be taken for this one's, and keeps the Blob's address in `window.downloadUri`,
  // as the address differs each time and the report must name it.
  auto download = [](const char* name) {
    return std::string("window.events = []; const link = document.createElement('a'); link.download = '") + name +
           "'; link.href = URL.createObjectURL(new Blob(['saved body'])); window.downloadUri = link.href;"
           " document.body.append(link); link.click(); link.remove(); return null;";
  };
  // Waits up to 300 rounds of 20 ms, about six seconds, for the report and returns the payloads of
  // all that came, so a download reported twice would fail the comparison.
  auto finished = [&] {
    Json events = js("main", R"(
      for (let i = 0; i < 300 && !window.events.some((e) => e.event === 'elvora://download-finished'); i++)
        await new Promise((r) => setTimeout(r, 20));
      return window.events.filter((e) => e.event === 'elvora://download-finished').map((e) => e.payload);)");
    return events;
  };

  js("main", download("notes.txt"));
  GtkFileChooser* chooser = wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  GCharPtr suggested(gtk_file_chooser_get_current_name(chooser));
  // The page's `download` attribute is only a suggestion. The test replaces it below with another
  // name and folder, so the final path can have come only from the dialog.
  EXPECT_STREQ(suggested.get(), "notes.txt");
  gtk_file_chooser_set_current_folder(chooser, folder.path().c_str());
  gtk_file_chooser_set_current_name(chooser, "notes copy.txt");
  ASSERT_TRUE(accept_file_chooser(chooser));
  Json uri = js("main", "return window.downloadUri;");
  // A finished download reports its source address, the path it was saved to and a null error. The
  // file's content is compared after this report, as it may not be complete before it.
  EXPECT_JSON_EQ(finished(), Json::array({{{"uri", uri}, {"path", target}, {"error", nullptr}}}));
  EXPECT_EQ(read_file(target), "saved body");

  js("main", download("other.txt"));
  chooser = wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  uri = js("main", "return window.downloadUri;");
  // A cancelled save is reported too, so a page waiting for the end is not left hanging. Path and
  // error are both null, which tells it apart from a success, which has a path, and from a
  // failure, which has an error.
  EXPECT_JSON_EQ(finished(), Json::array({{{"uri", uri}, {"path", nullptr}, {"error", nullptr}}}));
  EXPECT_FALSE(std::filesystem::exists(folder / "other.txt"));
}

TEST_F(WebViewTest, NewWindowLinksOpenWithTheSystemUnlessThePageHandledThem) {
  // What the system was asked to open is written to this log, one address a line, so the test can
  // read it without a browser starting.
  const std::filesystem::path log = std::getenv("ELVORA_TEST_OPENED_LOG");
  // The log may not exist until something has been opened; that counts as empty.
  auto opened = [&] { return std::filesystem::exists(log) ? read_file(log) : std::string(); };
  // Adds a link with a `_blank` target, clicks it from script and removes it. With `page_handles`
  // set, a listener cancels the click's default action, as a page does when it deals with the link
  // itself.
  auto click = [&](const char* label, const std::string& href, bool page_handles) {
    js(label, "const a = document.createElement('a'); a.href = " + json_dump(href) + "; a.target = '_blank';" +
                  (page_handles ? " a.addEventListener('click', (e) => e.preventDefault());" : "") +
                  " document.body.appendChild(a); a.click(); a.remove(); return null;");
  };
  click("main", "https://example.com/handled-by-page", true);
  click("capture", "https://example.com/from-capture", false);
  click("main", "https://example.com/from-main", false);
  // The two clicks that must open nothing were made before this one. Once main's address is in the
  // log they have had their turn, and the exact comparison at the end shows that neither left a
  // line.
  EXPECT_TRUE(harness::spin_until([&] { return opened().find("from-main") != std::string::npos; }));
  EXPECT_JSON_EQ(attempt("main", "plugin:shell|open", {{"path", "https://example.com/by-call"}}),
                 Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(harness::spin_until([&] { return opened().find("by-call") != std::string::npos; }));
  // The whole log is compared, so it proves both the order of the two openings and the absence of
  // the handled link and of capture's link, whose label may not open addresses.
  EXPECT_EQ(opened(), "https://example.com/from-main\nhttps://example.com/by-call\n");
}

TEST_F(WebViewTest, CredentialsAreStoredReadAndDeleted) {
  Json who = {{"service", "elvora"}, {"user", "session-0"}};
  Json with_value = who;
  with_value["value"] = "secret value";
  // A credential that does not exist reads as null with success, not as an error, so a page needs
  // no special case for its first start.
  EXPECT_JSON_EQ(attempt("main", "plugin:credentials|get", who), Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_JSON_EQ(attempt("main", "plugin:credentials|set", with_value), Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_JSON_EQ(attempt("main", "plugin:credentials|get", who), Json({{"ok", true}, {"value", "secret value"}}));
  EXPECT_JSON_EQ(attempt("main", "plugin:credentials|delete", who), Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_JSON_EQ(attempt("main", "plugin:credentials|get", who), Json({{"ok", true}, {"value", nullptr}}));
  // Deleting what has already been deleted succeeds as well, so the caller need not look first.
  EXPECT_JSON_EQ(attempt("main", "plugin:credentials|delete", who), Json({{"ok", true}, {"value", nullptr}}));
}

// The scope is the attachments folder. A file is written inside it and another beside it, so that
// a refusal of the second can be told apart from a file that is merely missing.
TEST_F(WebViewTest, AssetSchemeServesOnlyInsideTheScopeAndHonoursRanges) {
  auto attachments = loaded->data_home() / "elvora" / "attachments";
  write_file(attachments / "idea" / "note.txt", "abcdefghij");
  write_file(loaded->data_home() / "elvora" / "secret.txt", "do not serve");
  // A page of the asset origin inside a frame does the fetching and reports back, so the scope is
  // checked for that origin's own requests too.
  write_file(attachments / "fetcher.html", R"(<!doctype html><script>
    addEventListener('message', async (event) => {
      const ask = JSON.parse(event.data);
      const r = await fetch(ask.url, {headers: ask.headers});
      parent.postMessage(JSON.stringify({id: ask.id, status: r.status, body: await r.text(),
                                         range: r.headers.get('content-range'), type: r.headers.get('content-type')}), '*');
    });
    parent.postMessage('"fetcher-ready"', '*');
  </script>)");
  // The listener for the ready message is in place before the frame is added, or a fast frame
  // could announce itself unheard. The frame stays in the page, since `assetFetch` sends each
  // request through it and picks the matching answer by id.
  js("main", "const url = " + json_dump(config::detail::asset_url((attachments / "fetcher.html").string())) + R"(;
    const ready = new Promise((resolve) => addEventListener('message', (e) => e.data === '"fetcher-ready"' && resolve(), {once: true}));
    const frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
    await ready;
    let next = 0;
    window.assetFetch = (url, headers) => new Promise((resolve) => {
      const id = ++next;
      const listener = (e) => {
        const answer = JSON.parse(e.data);
        if (answer.id !== id) return;
        removeEventListener('message', listener);
        resolve(answer);
      };
      addEventListener('message', listener);
      frame.contentWindow.postMessage(JSON.stringify({id, url, headers}), '*');
    });
    return null;)");

  const std::string note = (attachments / "idea" / "note.txt").string();
  struct Case {
    std::string path;
    std::optional<std::string> range;
    int status;
    std::string body;
    Json content_range;
  } cases[] = {
      {note, std::nullopt, 200, "abcdefghij", nullptr},
      {note, "bytes=2-5", 206, "cdef", "bytes 2-5/10"},
      {note, "bytes=-3", 206, "hij", "bytes 7-9/10"},
      {note, "bytes=40-", 416, "Range not satisfiable", "bytes */10"},
      {(attachments / "idea" / "missing.txt").string(), std::nullopt, 404, "Not found", nullptr},
      {(loaded->data_home() / "elvora" / "secret.txt").string(), std::nullopt, 403, "Forbidden", nullptr},
      {attachments.string() + "/../secret.txt", std::nullopt, 403, "Forbidden", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.range.value_or("-"));
    // Without a range the request has no Range header at all, and the answer is then the whole
    // file with status 200 and no content range.
    Json headers = c.range ? Json{{"Range", *c.range}} : Json::object();
    Json got = js("main", "return await window.assetFetch(" + json_dump(config::detail::asset_url(c.path)) + ", " +
                              json_dump(headers) + ");");
    EXPECT_EQ(got["status"], c.status);
    EXPECT_EQ(got["body"], c.body);
    EXPECT_EQ(got["range"], c.content_range);
  }
  Json note_type = js("main", "return (await window.assetFetch(" + json_dump(config::detail::asset_url(note)) + ", {})).type;");
  EXPECT_EQ(note_type, "text/plain");
  // The app's own pages may fetch asset addresses too (the print preview loads its PDF so).
  Json direct = js("main", "try { const r = await fetch(" + json_dump(config::detail::asset_url(note)) +
                               "); return await r.text(); } catch (e) { return 'refused'; }");
  // The script turns a blocked fetch into the word `refused`, so a policy that stopped the app's
  // own page would show up here as different text and not as a script error.
  EXPECT_EQ(direct, "abcdefghij");
}

TEST_F(WebViewTest, AFrameOfAnotherOriginCannotReachTheBridge) {
  auto frame = loaded->data_home() / "elvora" / "attachments" / "frame.html";
  // The frame tries both ways in: it dispatches a request event on the parent's document, which
  // the browser's same-origin rule should stop, and one on its own document, where nothing should
  // be listening. It then reports whether `window.webkit` exists for it and which error the first
  // attempt met.
  write_file(frame, R"(<!doctype html><script>
    let parentAccess = 'none';
    try {
      parent.document.dispatchEvent(new CustomEvent('elvora:req',
        {detail: JSON.stringify({id: 5001, cmd: 'from_frame', args: {}})}));
      parentAccess = 'dispatched';
    } catch (error) { parentAccess = error.name; }
    document.dispatchEvent(new CustomEvent('elvora:req', {detail: JSON.stringify({id: 5002, cmd: 'from_frame'})}));
    parent.postMessage(JSON.stringify({webkit: typeof window.webkit, parentAccess}), '*');
  </script>)");
  // The page waits 200 ms before removing the frame, so that a request that did get through is not
  // cut off and missed.
  Json seen = js("main", "const url = " + json_dump(config::detail::asset_url(frame.string())) + R"(;
    const message = new Promise((resolve) => window.addEventListener('message', (e) => resolve(JSON.parse(e.data)), {once: true}));
    const iframe = document.createElement('iframe');
    iframe.src = url;
    document.body.appendChild(iframe);
    const result = await message;
    await new Promise((r) => setTimeout(r, 200));
    iframe.remove();
    return result;)");
  EXPECT_JSON_EQ(seen, Json({{"webkit", "undefined"}, {"parentAccess", "SecurityError"}}));
  // A request could still be on its way to the host, so the main loop runs a little longer before
  // the recorded commands are searched.
  harness::spin_for(std::chrono::milliseconds(100));
  for (const auto& command : loaded->commands()) EXPECT_NE(command.name, "from_frame");
}

TEST_F(WebViewTest, ForeignTopLevelNavigationsAndNewWindowsAreRefused) {
  // A mark on the window object that would vanish with the document: finding it later proves that
  // the page was not reloaded or replaced, which the address alone could not show.
  js("main", "window.keepMe = 'still here'; return null;");
  Json opened = js("main", "return window.open('https://example.com/') === null;");
  EXPECT_EQ(opened, true);
  // A loopback listener that counts connections: a refused navigation must not reach it.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  // The address starts zeroed, so the port is 0 and the system picks a free one. It is known only
  // after bind, which is why getsockname reads it back before the address is built.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string http = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/nothing";
  // Covers an http address and three blank or inline documents, reached by assignment, by opening
  // in the same window and by replace, as each could take the place of the app's page.
  for (const std::string& script : {"location.href = " + json_dump(Json(http)) + ";", std::string("location.href = 'about:blank';"),
                                    std::string("window.open('about:blank', '_self');"),
                                    std::string("location.replace('about:srcdoc');")}) {
    SCOPED_TRACE(script);
    js("main", script + " return null;");
    harness::spin_for(std::chrono::milliseconds(500));
    // After half a second for the navigation to take effect, the page still has its address and
    // its mark, and the view itself reports the same address.
    EXPECT_EQ(js("main", "return [location.href, window.keepMe];"), Json({"elvora://localhost/", "still here"}));
    EXPECT_STREQ(webkit_web_view_get_uri(loaded->view("main")), "elvora://localhost/");
  }
  // The socket does not block, so accept fails at once when no connection is waiting. A connection
  // made by any of the scripts above would be returned here.
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  close(listener);
  // The bridge still answers.
  EXPECT_EQ(attempt("main", "echo", {{"a", 1}})["ok"], true);
}

// An event reaches the windows whose current document listens for it, in order; a window stops getting it
// once its last listener of that name has gone, or its document has been replaced.
TEST_F(WebViewTest, EventsReachOnlyTheDocumentsThatListenForThemInOrder) {
  const char* labels[] = {"main", "capture"};
  // Both windows need the mark, since emit_and_read waits for it in each of them. A window that
  // did not listen for it would wait in vain for its full three seconds.
  for (const char* label : labels) js(label, "await window.listen('fixture-mark'); return null;");
  js("main", "await window.listen('fixture-event'); return null;");
  // Capture listens twice and keeps both ids, as an unlisten names the registration that it ends.
  Json first = js("capture", "return await window.listen('fixture-event');");
  Json second = js("capture", "return await window.listen('fixture-event');");
  // Counted apart from `n`, so each round waits for its own mark and cannot stop at an older one.
  int marks = 0;
  // Emits `n`, then a mark both windows listen for: once a window has the mark, it has everything before it.
  auto emit_and_read = [&](int n) {
    loaded->host().emit("fixture-event", {{"n", n}});
    loaded->host().emit("fixture-mark", {{"n", ++marks}});
    Json seen = Json::object();
    for (const char* label : labels)
      seen[label] = js(label, "const marks = " + std::to_string(marks) + R"(;
        const of = (name) => window.events.filter((e) => e.event === name);
        for (let i = 0; i < 300 && !of('fixture-mark').some((e) => e.payload.n === marks); i++)
          await new Promise((r) => setTimeout(r, 10));
        return of('fixture-event').map((e) => e.payload.n);)");
    return seen;
  };
  // Capture has two listeners but gets the event once, [0] and not [0, 0]: an event is delivered
  // once to a document, however many registrations it holds.
  EXPECT_EQ(emit_and_read(0), Json({{"main", {0}}, {"capture", {0}}}));
  js("capture", "await window.invoke('plugin:event|unlisten', {event: 'fixture-event', id: " + first.dump() + "}); return null;");
  EXPECT_EQ(emit_and_read(1), Json({{"main", {0, 1}}, {"capture", {0, 1}}})) << "one listener is left";
  js("capture", "await window.invoke('plugin:event|unlisten', {event: 'fixture-event', id: " + second.dump() + "}); return null;");
  // With its second registration ended, capture no longer receives the event: its list stays at
  // [0, 1] while main's grows to [0, 1, 2].
  EXPECT_EQ(emit_and_read(2), Json({{"main", {0, 1, 2}}, {"capture", {0, 1}}}));

  // A reloaded document listens to nothing until it asks.
  js("capture", "await window.listen('fixture-event'); return null;");
  gtk_host::AppWindow& capture = *loaded->host().find_window("capture");
  const uint64_t document = capture.document;
  webkit_web_view_reload(capture.view);
  ASSERT_TRUE(harness::spin_until([&] {
    if (capture.document == document) return false;  // as above: the new document first
    auto ready = run_js(capture.view, "return window.fixtureReady === true && window.events.length === 0;");
    return ready && *ready == true;
  }));
  // The reload dropped this registration as well, and without it the wait for the mark would run
  // out. The event itself is deliberately not asked for again, though the old document was
  // listening for it.
  js("capture", "await window.listen('fixture-mark'); return null;");
  // The new document starts with an empty list and must still have one, although the old document
  // never ended its registration.
  EXPECT_EQ(emit_and_read(3), Json({{"main", {0, 1, 2, 3}}, {"capture", Json::array()}}));
}

TEST_F(WebViewTest, EventTextsArriveUnchangedAndInOrderWhateverTheyHold) {
  const char* labels[] = {"main", "capture"};
  for (const char* label : labels)
    js(label, "await window.listen('fixture-text'); window.raw = [];"
              " document.addEventListener('elvora:event', (e) => window.raw.push(e.detail)); return null;");
  // The texts hold what an escaping step could damage: quotes, backslashes, control characters,
  // characters beyond ASCII and broken UTF-8. The one with a zero byte is given its length of 11,
  // as it would otherwise end in the middle.
  const std::string payloads[] = {
      "{\"q\":\"a\\\"b\\\\c'd\"}", "{\"t\":\"caf\xc3\xa9 \xe2\x80\xa8\xe2\x80\xa9 \xf0\x9f\x98\x80\"}",
      "{\"bad\":\"\xff\xe2\x82\"}", std::string("{\"nul\":\"\0\"}", 11), "{\"rs\":\"\x1e\"}", "[]", "{\"last\":true}"};
  Json expected = Json::array();
  for (const std::string& payload : payloads) {
    // All payloads go out without a wait in between, so their order in the page is tested along
    // with their content.
    loaded->host().emit_text("fixture-text", payload);
    // This is the exact text that a listener receives as the event's detail, with the name before
    // the payload. The page records it unparsed, so a change of spacing or key order would count
    // as a difference.
    std::string detail = "{\"event\":\"fixture-text\",\"payload\":" + payload + "}";
    // Bytes that are not UTF-8 arrive as U+FFFD.
    expected.push_back(Json::parse(json_dump(Json(detail))));
  }
  for (const char* label : labels) {
    SCOPED_TRACE(label);
    // Seven is the number of payloads above; the two must change together, or the wait would end
    // too early or run to its limit.
    Json raw = js(label, R"(
      for (let i = 0; i < 200 && window.raw.length < 7; i++) await new Promise((r) => setTimeout(r, 10));
      return window.raw;)");
    EXPECT_EQ(raw, expected);
  }
}

// More events than the page takes at once wait in the host and go on gathered into fewer batches: none
// is lost or reordered, one that travels as a script of its own keeps its place, and a reply given after
// them comes after them.
TEST_F(WebViewTest, AFloodOfEventsArrivesWholeAndInOrderBeforeALaterReply) {
  // The listener takes only events whose detail starts with this name, so others arriving in the
  // meantime are neither parsed nor counted.
  js("main", R"(await window.listen('fixture-flood');
    window.flood = [];
    document.addEventListener('elvora:event', (e) => {
      if (e.detail.startsWith('{"event":"fixture-flood"')) window.flood.push(JSON.parse(e.detail).payload.n);
    });
    return null;)");
  // Makes each event about a kilobyte, so that the 3000 of them come to some three megabytes.
  const std::string padding(1000, 'p');
  Json expected = Json::array();
  for (int n = 0; n < 3000; ++n) {
    // Event 1500 carries a byte that is not UTF-8 and goes through emit_text, while its neighbours
    // go through emit. It must still land between 1499 and 1501.
    if (n == 1500) loaded->host().emit_text("fixture-flood", "{\"n\":1500,\"bad\":\"\xff\"}");
    else loaded->host().emit("fixture-flood", {{"n", n}, {"pad", padding}});
    expected.push_back(n);
  }
  // The list is read as soon as echo has answered, with no polling: if the reply could overtake
  // the events, some numbers would be missing at the end.
  EXPECT_EQ(js("main", "await window.invoke('echo', {}); return window.flood;"), expected);
}

TEST_F(WebViewTest, EventsInABatchRunAsAnEventScriptDoes) {
  // A listener sees the same activation whether its event came in a batch or as a script of its own.
  js("main", R"(await window.listen('fixture-activation');
    window.activation = [];
    document.addEventListener('elvora:event', (e) => {
      if (e.detail.includes('fixture-activation')) window.activation.push(navigator.userActivation.isActive);
    });
    return null;)");
  loaded->host().emit_to("main", "fixture-activation", {{"n", 0}});
  // The pause lets the first event leave before the second is emitted, as otherwise the two could
  // be gathered and delivered in the same way.
  harness::spin_for(std::chrono::milliseconds(300));
  loaded->host().emit("fixture-activation", {{"n", 1}});
  Json seen = js("main", R"(
    for (let i = 0; i < 200 && window.activation.length < 2; i++) await new Promise((r) => setTimeout(r, 10));
    return window.activation;)");
  ASSERT_EQ(seen.size(), 2u);
  // Only equality matters. Whether the page counts as activated may depend on what ran before, but
  // both deliveries must give it the same state.
  EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(WebViewTest, WindowsFollowTheirConfiguration) {
  // Walks the configured windows, so a window added to the configuration is checked without a
  // change here, provided the host has created it.
  for (const config::WindowConfig& config : config::windows()) {
    SCOPED_TRACE(config.label);
    GtkWindow* window = GTK_WINDOW(loaded->host().find_window(config.label)->window);
    EXPECT_EQ(std::string(gtk_window_get_title(window)), config.title);
    EXPECT_EQ(static_cast<bool>(gtk_window_get_decorated(window)), config.decorations);
  }
  // The capture window stays within its bounds, also while its view is still offscreen.
  Json resized = js("capture", R"(
    await window.invoke('plugin:window|set_size', {width: 5000, height: 10});
    const size = await window.invoke('plugin:window|inner_size');
    await window.invoke('plugin:window|set_size', {width: 600, height: 300});
    return size;)");
  // Asked for 5000 by 10, the window takes its greatest width, 1200, and its least height, 200:
  // each side is limited by itself. The script then sets 600 by 300 again, the size that other
  // tests expect of capture.
  EXPECT_JSON_EQ(resized, Json({{"width", 1200}, {"height", 200}}));
}

TEST_F(WebViewTest, AClosedRequestIsAskedAndCanBeCancelled) {
  // Makes the answer to the coming close request a refusal. The host must ask exactly once, naming
  // the window, and then leave it open.
  loaded->cancel_close = true;
  gtk_host::request_close(*loaded->host().find_window("capture"));
  harness::spin_for(std::chrono::milliseconds(50));
  EXPECT_EQ(loaded->close_requests(), std::vector<std::string>{"capture"});
  EXPECT_TRUE(loaded->host().window_exists("capture"));
}

// The engine's shared frame buffers of at least `width` x `height` pixels in its web processes.
int window_sized_shared_buffers(int width, int height) {
  // Each line of a memory map begins with its range, start-end in hexadecimal, followed by a
  // space. The difference of the two is the mapping's size; for example 1000-3000 is 0x2000, or
  // 8192 bytes.
  int count = 0;
  for (pid_t pid : harness::web_processes()) {
    std::istringstream lines(harness::memory_map(pid));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("memfd:WebKitSharedMemory") == std::string::npos) continue;
      const auto dash = line.find('-');
      const auto space = line.find(' ');
      const auto bytes = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16) - std::stoull(line.substr(0, dash), nullptr, 16);
      // A pixel takes four bytes, so a view of 1550 by 850 needs 5,270,000. Larger mappings count
      // too, as mappings are rounded up to whole pages. The cast comes first so that the
      // multiplication is not done in int.
      if (bytes >= static_cast<unsigned long long>(width) * height * 4) ++count;
    }
  }
  return count;
}

// Kept last in this suite: it reveals the main window.
TEST_F(WebViewTest, WhatAPageHasNotPaintedShowsTheAppBackgroundNotWhite) {
  auto background = [](std::string_view label) {
    GdkRGBA color;
    webkit_web_view_get_background_color(loaded->view(label), &color);
    // Channels run from 0 to 1 and the conversion to int cuts off the fraction, so 0.5 is added to
    // round to the nearest value.
    return std::vector<int>{int(color.red * 255 + 0.5), int(color.green * 255 + 0.5), int(color.blue * 255 + 0.5),
                            int(color.alpha * 255 + 0.5)};
  };
  EXPECT_EQ(background("main"), (std::vector<int>{10, 10, 15, 255}));
  EXPECT_EQ(background("capture"), (std::vector<int>{0, 0, 0, 0}));  // the transparent window stays so
  // With no window manager to maximise it, a hidden window's maximise answers at once.
  EXPECT_JSON_EQ(attempt("main", "plugin:window|maximize"), Json({{"ok", true}, {"value", nullptr}}));
  // Takes the maximise back, so the window is not left waiting to appear maximised when a later
  // test shows it.
  EXPECT_JSON_EQ(attempt("main", "plugin:window|unmaximize"), Json({{"ok", true}, {"value", nullptr}}));
}

TEST_F(WebViewTest, TheHiddenMainViewAnimatesAndKeepsItsStateWhenRevealed) {
  GtkHost& host = loaded->host();
  EXPECT_EQ(host.window_is_visible("main"), Result<bool>(false));
  // The page's count of animation frames is read twice, 300 ms apart. It grows only if the page is
  // really being drawn although its window is hidden.
  int before = js("main", "return window.frameCount;").get<int>();
  harness::spin_for(std::chrono::milliseconds(300));
  // The object left on `window` is looked for after the reveal; it would be lost if moving the
  // view had reloaded the page.
  int hidden = js("main", "window.kept = {value: 42}; return window.frameCount;").get<int>();
  EXPECT_GT(hidden, before) << "no animation frames while hidden";
  // The page must believe that it is visible even now, as engines slow down or stop animation in
  // hidden pages.
  EXPECT_EQ(js("main", "return document.visibilityState;"), "visible");

  ASSERT_TRUE(host.window_show("main"));
  EXPECT_EQ(host.window_is_visible("main"), Result<bool>(true));
  // The engine's last offscreen frame is stale: the app's background covers the view until the page
  // has painted in the real window.
  GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(host.find_window("main")->window));
  // Counts what the overlay holds: two while the cover lies over the view, one when the view is
  // alone.
  auto children = [overlay] {
    GList* list = gtk_container_get_children(GTK_CONTAINER(overlay));
    auto count = g_list_length(list);
    g_list_free(list);
    return count;
  };
  ASSERT_TRUE(GTK_IS_OVERLAY(overlay));
  // Checked straight after the show with no run of the main loop in between, because the cover may
  // go as soon as the page has painted.
  EXPECT_EQ(children(), 2u) << "no cover over the view";
  EXPECT_TRUE(harness::spin_until([&] { return children() == 1; }, std::chrono::milliseconds(3000)))
      << "the cover stayed";
  harness::spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(js("main", "return window.kept.value;"), 42);
  int shown = js("main", "return window.frameCount;").get<int>();
  harness::spin_for(std::chrono::milliseconds(300));
  EXPECT_GT(js("main", "return window.frameCount;").get<int>(), shown) << "no animation frames after the reveal";
  Json size = js("main", "return [innerWidth, innerHeight];");
  EXPECT_EQ(size, Json({1550, 850}));
  // The frame last drawn offscreen stays locked in the engine once the view has moved; a reveal at the
  // size the view already had would leave a third window-sized buffer beside the two it draws into.
  js("main", R"(await new Promise((done) => {
    let frames = 0;
    const step = () => {
      document.documentElement.style.background = frames % 2 ? '#102030' : '#302010';
      if (++frames < 30) requestAnimationFrame(step); else done();
    };
    requestAnimationFrame(step);
  }); return null;)");
  // The animation above changes the background in each of 30 frames, which makes the engine draw
  // afresh and use its buffers; this pause lets it settle before they are counted.
  harness::spin_for(std::chrono::milliseconds(300));
  EXPECT_LE(window_sized_shared_buffers(1550, 850), 2);

  // The transparent capture window takes its view the same way.
  js("capture", "window.kept = 'capture state'; return null;");
  ASSERT_TRUE(host.window_show("capture"));
  harness::spin_for(std::chrono::milliseconds(200));
  // As with main, the page's state must come through the move from the offscreen view to the real
  // window.
  EXPECT_EQ(js("capture", "return window.kept;"), "capture state");
  EXPECT_JSON_EQ(attempt("capture", "plugin:window|inner_size"), Json({{"ok", true}, {"value", {{"width", 600}, {"height", 300}}}}));
}

// GTK reports a resized window's old size until the window system has answered; centring straight after
// a resize still centres the window at its new size.
TEST_F(WebViewTest, AWindowCentredRightAfterAResizeIsCentredAtItsNewSize) {
  GtkHost& host = loaded->host();
  gtk_host::AppWindow& window = *host.find_window("capture");
  ASSERT_TRUE(host.window_show("capture"));
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  // The window's GDK window and its monitor can be asked for only once it is on screen.
  ASSERT_TRUE(harness::spin_until([&] { return gtk_widget_get_mapped(window.window); }));
  GdkRectangle area;
  // The work area leaves out panels and docks and need not start at 0,0, which is why its own
  // origin is added to the expected position.
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(window.window)), &area);
  for (auto [width, height] : {std::pair{900, 450}, std::pair{600, 300}}) {
    SCOPED_TRACE(width);
    // Resize and centre follow each other with no run of the main loop, which is the case being
    // tested: GTK still reports the old size when the centring is worked out.
    gtk_host::resize_window(window, width, height);
    gtk_host::center_window(window);
    // In a work area of 1920 by 1080 at 0,0, a window of 900 by 450 belongs at 510, 315. Centred
    // by its old size of 600 by 300 it would stand at 660, 390.
    const int x = area.x + (area.width - width) / 2, y = area.y + (area.height - height) / 2;
    int at_x = 0, at_y = 0, w = 0, h = 0;
    // The window manager answers in its own time, so size and position are polled together. The
    // result is not used, as the comparison below fails after a timeout and prints the numbers
    // reached.
    harness::spin_until([&] {
      gtk_window_get_size(gtk_window, &w, &h);
      gtk_window_get_position(gtk_window, &at_x, &at_y);
      return w == width && h == height && at_x == x && at_y == y;
    }, std::chrono::seconds(10));
    EXPECT_EQ(std::vector<int>({w, h, at_x, at_y}), std::vector<int>({width, height, x, y}));
  }
}

// The shortcut's key grab takes GTK's focus flag away while the key is down; the window in front must
// still count as focused when the shortcut's handler asks.
TEST_F(WebViewTest, TheWindowInFrontIsFocusedWhenItsShortcutFires) {
  if (system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  GtkHost& host = loaded->host();
  ASSERT_TRUE(host.window_show("capture"));
  ASSERT_TRUE(host.window_set_focus("capture"));
  ASSERT_TRUE(harness::spin_until([&] { return host.window_is_focused("capture").value_or(false); }));
  std::vector<bool> seen;
  // The handler asks about focus at the moment it fires, while the key is still held, and notes
  // the answer. It refers to the local `seen`, so the shortcut is unregistered before the test
  // ends.
  ASSERT_TRUE(host.shortcut_register("Ctrl+Shift+I", [&](bool) { seen.push_back(*host.window_is_focused("capture")); }));
  // Leaves time for the key grab to take effect; a key sent earlier could go to the focused window
  // instead.
  harness::spin_for(std::chrono::milliseconds(100));
  ASSERT_EQ(system("xdotool key ctrl+shift+i"), 0);
  EXPECT_TRUE(harness::spin_until([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<bool>{true});

  // The same shortcut must still fire with the window hidden but now report false, so the first
  // answer is shown not to be a constant.
  ASSERT_TRUE(host.window_hide("capture"));
  harness::spin_for(std::chrono::milliseconds(100));
  ASSERT_EQ(system("xdotool key ctrl+shift+i"), 0);
  EXPECT_TRUE(harness::spin_until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  ASSERT_TRUE(host.shortcut_unregister("Ctrl+Shift+I"));
}

// The pages draw their own tooltips: a titled element under a resting pointer brings up none of GTK's.
TEST_F(WebViewTest, AnAppWindowShowsNoEngineTooltip) {
  if (system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  GtkHost& host = loaded->host();
  ASSERT_TRUE(host.window_show("main"));
  GtkWidget* toplevel = host.find_window("main")->window;
  ASSERT_TRUE(harness::spin_until([&] { return gtk_widget_get_mapped(toplevel); }));
  // The titled element fills the whole window, so the pointer rests on it wherever the window's
  // content is touched.
  js("main", "const cover = document.createElement('div'); cover.title = 'a title'; cover.style.cssText ="
             " 'position:fixed;inset:0'; document.body.append(cover); return null;");
  int x = 0, y = 0;
  // xdotool moves in screen coordinates, so the window's origin on the screen is added to the
  // offset inside it.
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &x, &y);
  // Two moves five pixels apart, so the second is a motion within the element and not only an
  // entry into it.
  for (int step : {0, 5}) {
    const std::string move = "xdotool mousemove --sync " + std::to_string(x + 200 + step) + " " + std::to_string(y + 200);
    ASSERT_EQ(system(move.c_str()), 0);
    harness::spin_for(std::chrono::milliseconds(50));
  }
  // GTK's tooltip is a toplevel window of its own, recognised here by its type name, and it counts
  // only while visible.
  auto tooltip_shown = [] {
    bool shown = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
      shown |= std::string_view(G_OBJECT_TYPE_NAME(item->data)) == "GtkTooltipWindow" && gtk_widget_get_visible(GTK_WIDGET(item->data));
    g_list_free(toplevels);
    return shown;
  };
  // The wait is expected to run its full 1.5 seconds without seeing a tooltip, so the passing case
  // is the slow one.
  EXPECT_FALSE(harness::spin_until(tooltip_shown, std::chrono::milliseconds(1500)));
  // Takes the cover away, as it would otherwise go on lying over the shared page.
  js("main", "document.querySelector('[title=\"a title\"]').remove(); return null;");
}

}  // namespace

TEST_F(WebViewTest, OtherThreadsAskTheMainThreadAboutWindows) {
  SKIP_WITHOUT_DISPLAY();
  GtkHost& host = loaded->host();
  // The async policy forces a thread of its own; a deferred call would run on this thread when its
  // result is asked for and prove nothing.
  auto asked = std::async(std::launch::async, [&host] {
    return std::pair(host.window_exists("main"), host.webview_exists("nope"));
  });
  // The tables change only on the main thread; until it runs, the question waits.
  EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Now the main loop runs and can answer the waiting thread. The wait of zero only asks whether
  // the result is there, without holding up the loop that has to produce it.
  ASSERT_TRUE(harness::spin_until([&] { return asked.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(asked.get(), std::pair(true, false));
}
