// The tile commands against the fake host: creation order and what it leaves, navigation and its handlers,
// waits that answer, close or time out, the DevTools gate, captures, upload and permissions.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "browser/tile_commands.h"
#include "core/base64.h"
#include "core/task_pool.h"
#include "main/app_state.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The label form the commands accept for a tile: a lower-case prefix and two groups of eight hex
// digits. The same text with capitals is refused in the creation test.
const std::string tile = "bw-0123abcd-89ef4567";

// Real application state over an in-memory database, joined to a fake host. Members are built in
// the order declared, so the data home exists before the state and is destroyed after it.
struct Fixture {
  // Tile creation needs the main window and fails with "Main window not found" without it.
  Fixture() : state(Database::open_memory().value(), std::nullopt) { host.windows["main"] = {}; }
  ScopedDataHome home;
  AppState state;
  FakeHost host;
  // Every call builds a new context over the same two pieces of state, so a flag recorded through
  // one context is seen through the next. Tests that hold their own context can therefore mix it
  // with create().
  BrowserContext browser() {
    BrowserContext c{host, state.browser_allow_local, state.browser_tile_permissions};
    c.check.limit = 500ms;
    // Stands in for name lookup so that no test depends on a network. Literals resolve to
    // themselves, private.test to a private address, and any other name to one public address.
    c.check.resolve = [](const std::string& host, uint16_t) -> Result<std::vector<IpAddress>> {
      if (auto literal = parse_ip_literal(host)) return std::vector<IpAddress>{*literal};
      if (host == "private.test") return std::vector<IpAddress>{*parse_ip_literal("192.168.1.9")};
      return std::vector<IpAddress>{*parse_ip_literal("93.184.216.34")};
    };
    // Short limits keep the time-out tests quick. The error texts do not follow them and still
    // speak of 10s.
    c.limits.script = 100ms;
    c.limits.host_step = 100ms;
    return c;
  }
  // An empty label is replaced by the default tile, so a test that wants another label must set it
  // in the request.
  Status create(CreateTileRequest request) {
    auto c = browser();
    if (request.label.empty()) request.label = tile;
    return tiles::create(c, request);
  }
  // Takes the full path through the command table, so argument decoding is tested along with the
  // command. The dispatcher is static and built once for all tests.
  Result<Json> command(const std::string& name, Json args) {
    static const Dispatcher dispatcher(build_command_table());
    std::promise<Result<Json>> answer;
    bool handled = dispatcher.dispatch({name, {std::move(args)}, [&](Result<Json> r) { answer.set_value(std::move(r)); }},
                                       {state, host});
    // If no command took the request, nobody will fulfil the promise; waiting on the future here
    // would hang the test.
    if (!handled) return fail("unhandled");
    return answer.get_future().get();
  }
  // Runs the tile's navigation handler as the engine would and waits for its decision.
  bool navigation(const std::string& url) {
    std::promise<bool> decided;
    // The decision may come from another thread, hence the promise. It must come exactly once: a
    // second set_value would throw.
    host.tiles.at(tile).spec.handlers.on_navigation(url, [&](bool allow) { decided.set_value(allow); });
    return decided.get_future().get();
  }
  // Takes the events away as it reads them, so each call shows just what happened since the last
  // one. Payloads are written as JSON, which is why a string payload appears in quotes in the
  // expected lists.
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : host.take_events()) out.push_back(e.name + " " + json_dump(e.payload));
    return out;
  }
};

// Leaves the label empty for Fixture::create to fill in, and sets no lock, profile or local
// access.
CreateTileRequest request(const char* url) {
  CreateTileRequest r;
  r.url = url;
  r.width = 800;
  r.height = 600;
  return r;
}

TEST(TileCreation, StopsAtTheFirstFailingStepAndLeavesNothingBehind) {
  Fixture f;
  auto with_lock = [](const char* url, const char* platform, bool allow_local) {
    auto r = request(url);
    r.site_lock = BrowserSiteLockSettings{.platform_id = platform};
    r.allow_local = allow_local;
    return r;
  };
  struct Case {
    CreateTileRequest request;
    std::string label;
    const char* error;
  } cases[] = {
      {request("http://::"), "BW-0123ABCD-89ef4567", "Browser command target is not an Elvora browser webview."},
      {request("not a url"), tile, "relative URL without a base"},
      {with_lock("ftp://x.test/", "youtube", false), tile, "Browser navigation is limited to http and https URLs."},
      {request("http://127.0.0.1:8080/"), tile, "Browser navigation to local or private network addresses is blocked."},
      {with_lock("http://127.0.0.1/", "youtube", true), tile, "Browser navigation to local or private network addresses is blocked."},
      {with_lock("http://127.0.0.1/", "Custom-1", true), tile, "Browser navigation to local or private network addresses is blocked."},
      {request("https://private.test/"), tile, "Browser navigation to local or private network addresses is blocked."},
  };
  for (auto& c : cases) {
    c.request.label = c.label;
    EXPECT_EQ(f.create(c.request).error(), c.error) << c.request.url;
  }
  f.host.windows.erase("main");
  EXPECT_EQ(f.create(request("https://a.test/")).error(), "Main window not found");
  EXPECT_TRUE(f.host.tiles.empty());
  // The flag map must be empty too: an entry left by a refused creation would outlive the attempt
  // and apply to a later tile with the same label.
  EXPECT_TRUE(f.state.browser_allow_local.with([](auto& m) { return m.empty(); }).value());
}

TEST(TileCreation, BuildsTheTileAndRecordsItsFlag) {
  Fixture f;
  auto r = request("HTTP://127.0.0.1:8080");
  // Local access needs this custom lock as well as the allow_local flag set below; a preset lock
  // would refuse the address.
  r.site_lock = BrowserSiteLockSettings{.platform_id = "custom-abc", .initialization_script = std::string(" lock() ")};
  // Blank, so it must vanish from the joined script. The main-frame script then ends with the
  // separator and the trimmed "lock()", with no empty piece between them.
  r.initialization_script = "  ";
  r.allow_local = true;
  r.profile_mode = "isolated";
  r.profile_id = "locked-custom-abc";
  ASSERT_TRUE(f.create(r));
  const host::TileSpec& spec = f.host.tiles.at(tile).spec;
  EXPECT_EQ(spec.url, "http://127.0.0.1:8080/");
  EXPECT_EQ(spec.user_agent.size(), 111u);
  EXPECT_TRUE(spec.allow_local);
  // Local access comes with a network session of its own, apart from the app's other tiles.
  EXPECT_EQ(spec.profile.key, "isolated:locked-custom-abc.local");
  EXPECT_EQ(spec.profile.folder.filename(), "locked-custom-abc.local");
  EXPECT_TRUE(std::filesystem::is_directory(spec.profile.folder));
  ASSERT_TRUE(spec.main_frame_script && spec.all_frames_script);
  EXPECT_TRUE(spec.main_frame_script->ends_with("\n;\nlock()"));
  // Compares only as many characters as the all-frames script has, so white space trimmed from the
  // end of the style script makes no difference. The lock's own script must not turn up here.
  EXPECT_EQ(*spec.all_frames_script, locked_browser_style_script().substr(0, spec.all_frames_script->size()));
  EXPECT_TRUE(stored_allow_local(*std::make_unique<BrowserContext>(f.browser()), tile, false));

  // The same label again: the host refuses, the first tile and its flag stay.
  EXPECT_TRUE(f.create(request("https://a.test/")).error().find("already exists") != std::string::npos);
  // The refused second request did not ask for local access. Had it written its flag, this value
  // would now be false and the first tile would lose its access.
  EXPECT_TRUE(f.state.browser_allow_local.with([](auto& m) { return m.at(tile); }).value());

  ASSERT_TRUE(f.create(CreateTileRequest{.label = "bw-00000000-00000001", .url = "https://a.test/"}));
  // With no lock and no script of its own, the tile gets no script at all rather than an empty
  // one.
  EXPECT_EQ(f.host.tiles.at("bw-00000000-00000001").spec.main_frame_script, std::nullopt);
  EXPECT_EQ(f.host.tiles.at("bw-00000000-00000001").spec.profile.key, "shared");
  EXPECT_FALSE(f.host.tiles.at("bw-00000000-00000001").spec.profile.filter_proxy.empty());

  // A shared or private tile with local access shares no session with those without.
  for (auto [label, mode, key] : {std::tuple{"bw-00000000-00000002", "shared", "shared+local"},
                                  std::tuple{"bw-00000000-00000003", "incognito", "incognito+local"}}) {
    // No lock is set here: an unlocked tile may have local access on the flag alone.
    ASSERT_TRUE(f.create(CreateTileRequest{.label = label, .url = "http://localhost:1/", .allow_local = true,
                                           .profile_mode = std::string(mode)}));
    const host::TileSpec& local = f.host.tiles.at(label).spec;
    EXPECT_EQ(local.profile.key, key);
    // An incognito profile has no folder on disk. The shared one with local access does have a
    // folder, and it must differ from the folder of the plain shared profile.
    EXPECT_EQ(local.profile.folder.empty(), std::string_view(mode) == "incognito");
    EXPECT_NE(local.profile.folder, f.host.tiles.at("bw-00000000-00000001").spec.profile.folder);
    // The filter proxy goes with the absence of local access: the plain shared tile above has one,
    // these two do not.
    EXPECT_TRUE(local.profile.filter_proxy.empty());
  }
}

TEST(TileCreation, ARecordThatCannotBeWrittenRefusesBeforeAnyViewExists) {
  Fixture f;
  // An exception thrown inside with() poisons the lock, and later uses of the map return an error
  // instead. Creation records its flag before it asks the host for a view, so the failure leaves
  // no tile behind.
  EXPECT_THROW(f.state.browser_allow_local.with([](auto&) { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(f.create(request("https://a.test/")).error(), poisoned_lock_text);
  EXPECT_TRUE(f.host.tiles.empty());
}

TEST(TileNavigation, HandlersPoliceAndReportInOrder) {
  Fixture f;
  auto r = request("https://www.example.com/");
  r.site_lock = BrowserSiteLockSettings{.platform_id = "custom-1", .block_new_windows = false};
  ASSERT_TRUE(f.create(r));
  // A reference into the fake's tile map, valid only while this tile exists.
  auto& handlers = f.host.tiles.at(tile).spec.handlers;
  // on_navigation is also asked for embedded frames, so it applies the address rules but not the
  // lock. The lock is applied in on_main_response, which concerns the top-level document alone.
  EXPECT_TRUE(f.navigation("https://www.example.com/a"));
  EXPECT_TRUE(handlers.on_main_response("https://www.example.com/a"));
  EXPECT_TRUE(f.navigation("https://other.test/"));  // an embedded frame may come from elsewhere
  EXPECT_FALSE(handlers.on_main_response("https://other.test/"));
  // A private address is refused at this stage already, whichever frame asks for it.
  EXPECT_FALSE(f.navigation("http://192.168.0.1/"));
  EXPECT_TRUE(f.navigation("about:blank"));
  handlers.on_load_finished("https://www.example.com/a");
  // Allowed navigations add nothing by themselves. "browser-navigated" comes from the accepted
  // main response, so a frame's navigation is not reported as the tile's, and about:blank leaves
  // no event.
  EXPECT_EQ(f.event_names(), (std::vector<std::string>{
                                 "browser-navigated:" + tile + " \"https://www.example.com/a\"",
                                 "browser-nav-blocked:" + tile + " \"https://other.test/\"",
                                 "browser-nav-blocked:" + tile + " \"http://192.168.0.1/\"",
                                 "browser-loaded:" + tile + " \"https://www.example.com/a\""}));
  // A pop-up inside the lock opens in place; one outside it is refused. Both are checked in order on the
  // handlers' own thread: the wait ends on the second's outcome, however slow the machine.
  f.host.tiles.at(tile).spec.handlers.on_new_window("https://sub.example.com/x");
  f.host.tiles.at(tile).spec.handlers.on_new_window("https://other.test/");
  // Up to 2000 waits of 5 ms, about ten seconds. A report that never comes then fails the
  // comparison below instead of hanging the run.
  for (int i = 0; i < 2000 && f.host.events_snapshot().empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.event_names(), (std::vector<std::string>{"browser-nav-blocked:" + tile + " \"https://other.test/\""}));
  // The accepted pop-up raised no event; the tile's changed address is its only trace.
  EXPECT_EQ(f.host.tiles.at(tile).url, "https://sub.example.com/x");
}

TEST(TileNavigation, ATopLevelLoadOutsideTheLockStopsAsItStarts) {
  Fixture f;
  auto r = request("https://www.example.com/");
  r.site_lock = BrowserSiteLockSettings{.platform_id = "custom-1"};
  ASSERT_TRUE(f.create(r));
  // These handlers are called directly, in the orders an engine may use, with no page loading
  // behind them.
  auto& handlers = f.host.tiles.at(tile).spec.handlers;
  // Refused before the host answers, so one that never answers is refused too; redirects alike.
  EXPECT_TRUE(handlers.on_main_start("https://www.example.com/a"));
  EXPECT_FALSE(handlers.on_main_start("https://unanswering.test/"));
  // The blank page is admitted although it matches no pattern of the lock. The file address below
  // is refused and reported like a foreign site.
  EXPECT_TRUE(handlers.on_main_start("about:blank"));
  EXPECT_FALSE(handlers.on_main_start("file:///etc/passwd"));
  EXPECT_EQ(f.event_names(), (std::vector<std::string>{"browser-nav-blocked:" + tile + " \"https://unanswering.test/\"",
                                                       "browser-nav-blocked:" + tile + " \"file:///etc/passwd\""}));
  // The web process refuses the same request before it is sent, before or after the start: one report
  // each time, and a refusal the start did not see (a redirect) is reported too.
  handlers.on_main_refused("https://unanswering.test");
  EXPECT_FALSE(handlers.on_main_start("https://unanswering.test/"));
  EXPECT_FALSE(handlers.on_main_start("https://elsewhere.test/b"));
  handlers.on_main_refused("https://elsewhere.test/b");
  // No start was seen for this address, so the refusal itself has to make the report.
  handlers.on_main_refused("https://redirected.test/");
  // An accepted load separates two attempts at the same address. The refusals that follow belong
  // to a new attempt and give one more report.
  EXPECT_TRUE(handlers.on_main_start("https://www.example.com/c"));
  EXPECT_FALSE(handlers.on_main_start("https://elsewhere.test/b"));
  handlers.on_main_refused("https://elsewhere.test/b");
  const std::string blocked = "browser-nav-blocked:" + tile + " ";
  // Four reports from seven refusals: one for the unanswering.test pair, one for the first
  // elsewhere.test pair, one for the lone redirect and one for the second elsewhere.test pair.
  EXPECT_EQ(f.event_names(), (std::vector<std::string>{blocked + "\"https://unanswering.test/\"", blocked + "\"https://elsewhere.test/b\"",
                                                       blocked + "\"https://redirected.test/\"", blocked + "\"https://elsewhere.test/b\""}));
}

TEST(TileNavigation, TopLevelDocumentsAndDownloadsComeFromTheWebAndTheLock) {
  Fixture f;
  ASSERT_TRUE(f.create(request("https://a.test/")));
  auto& plain = f.host.tiles.at(tile).spec.handlers;
  // The tile has no lock, so these results come from the kind of address alone. Of the about:
  // pages only about:blank passes, and a blob: address fails even though its origin is the tile's
  // own site.
  const struct {
    const char* url;
    bool shown;
  } cases[] = {
      {"https://b.test/x", true},
      {"about:blank", true},
      {"data:text/html,<p>replaced</p>", false},
      {"blob:https://a.test/0b3c", false},
      {"about:srcdoc", false},
      {"about:config", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(plain.on_main_response(c.url), c.shown);
    // Downloads follow the same rule as shown documents, so each row is asked both ways.
    EXPECT_EQ(plain.on_main_download(c.url), c.shown);
  }
  (void)f.event_names();
  // A locked tile saves nothing from outside its lock: the lock is asked before the download starts.
  auto locked = request("https://www.example.com/");
  locked.label = "bw-00000000-00000002";
  locked.site_lock = BrowserSiteLockSettings{.platform_id = "custom-1"};
  ASSERT_TRUE(f.create(locked));
  auto& lock = f.host.tiles.at(locked.label).spec.handlers;
  EXPECT_TRUE(lock.on_main_download("https://www.example.com/report.pdf"));
  EXPECT_FALSE(lock.on_main_download("https://other.test/payload.bin"));
  // The accepted download leaves no event of its own; only the refusal is reported.
  EXPECT_EQ(f.event_names(), (std::vector<std::string>{"browser-nav-blocked:" + locked.label + " \"https://other.test/payload.bin\""}));
}

TEST(TileNavigation, NewWindowsOfPlainAndBlockingTiles) {
  Fixture f;
  ASSERT_TRUE(f.create(request("https://a.test/")));
  // A plain tile does not open the pop-up itself. It raises an event with the address and leaves
  // the opening to the app, while a private address is blocked before that.
  f.host.tiles.at(tile).spec.handlers.on_new_window("https://b.test/");
  f.host.tiles.at(tile).spec.handlers.on_new_window("http://10.0.0.1/");
  // Waits for two events, since both requests are settled after the handler calls return; the
  // limit is 200 waits of 5 ms, about one second.
  for (int i = 0; i < 200 && f.host.events_snapshot().size() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.event_names(), (std::vector<std::string>{"browser-new-window-requested:" + tile + " \"https://b.test/\"",
                                                       "browser-nav-blocked:" + tile + " \"http://10.0.0.1/\""}));
  auto locked = request("https://www.youtube.com/");
  locked.label = "bw-00000000-00000002";
  locked.site_lock = BrowserSiteLockSettings{.platform_id = "youtube"};
  ASSERT_TRUE(f.create(locked));
  // This host fits the preset's "*.youtube.com" and is refused all the same: block_new_windows was
  // left at its default, and the flag outweighs the match.
  f.host.tiles.at(locked.label).spec.handlers.on_new_window("https://m.youtube.com/");
  for (int i = 0; i < 200 && f.host.events_snapshot().empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.event_names(), (std::vector<std::string>{"browser-nav-blocked:" + locked.label + " \"https://m.youtube.com/\""}));
}

TEST(TileNavigation, AllowLocalOpensOnlyThroughTheTypedAddressAndStays) {
  Fixture f;
  auto c = f.browser();
  // The tile does not exist yet. The failed call must not leave its "true" behind, or the tile
  // created below would start with local access.
  EXPECT_EQ(tiles::navigate(c, tile, "http://127.0.0.1/", true).error(), "Webview not found");
  EXPECT_FALSE(stored_allow_local(c, tile, false));
  ASSERT_TRUE(f.create(request("https://a.test/")));
  // A typed address without a scheme is not completed; it must already be absolute.
  EXPECT_EQ(tiles::navigate(c, tile, "example.com", std::nullopt).error(), "relative URL without a base");
  // With no value given, the stored flag decides, and it is still false.
  EXPECT_EQ(tiles::navigate(c, tile, "http://127.0.0.1/", std::nullopt).error(), nav_local_text);
  // The navigation handler reads the same stored flag, so the page itself cannot reach the local
  // address at this point. Once the typed address has set the flag, the identical call below
  // succeeds.
  EXPECT_FALSE(f.navigation("http://127.0.0.1/x"));
  EXPECT_FALSE(f.navigation("ftp://files.test/"));
  ASSERT_TRUE(tiles::navigate(c, tile, "http://127.0.0.1", true));
  EXPECT_EQ(f.host.tiles.at(tile).url, "http://127.0.0.1/");
  EXPECT_TRUE(f.host.tiles.at(tile).spec.allow_local);  // the sub-request gate follows
  // Passing false does not withdraw access given earlier: the flag can be turned on by navigating
  // but not off.
  EXPECT_TRUE(tiles::navigate(c, tile, "http://127.0.0.1/again", false));
  EXPECT_TRUE(f.navigation("http://127.0.0.1/x"));
  ASSERT_TRUE(tiles::destroy(c, tile));
  // Destroying a tile that is already gone succeeds. The first call also removed the flag, so a
  // new tile under the same label starts without local access.
  ASSERT_TRUE(tiles::destroy(c, tile));
  EXPECT_FALSE(stored_allow_local(c, tile, false));
}

TEST(TileWaits, AnswersClosedChannelsAndTimeOutsHaveTheirOwnTexts) {
  Fixture f;
  ASSERT_TRUE(f.create(request("https://a.test/")));
  auto c = f.browser();
  // The answer is JSON text and is handed on unchanged, quotes included.
  f.host.script_answer = [](const std::string&) { return std::string(R"("text")"); };
  EXPECT_EQ(*tiles::eval_with_result(c, tile, "'text'"), R"("text")");
  // The host lets go of the callback without calling it. That is told apart from a late answer,
  // and each kind of wait has its own text for it.
  f.host.answer = FakeHost::Answer::drop;
  EXPECT_EQ(tiles::eval_with_result(c, tile, "1").error(), "Channel closed");
  EXPECT_EQ(tiles::call_webview_cdp(c, tile, "DOM.enable", "{}").error(), "CDP channel closed");
  EXPECT_EQ(tiles::capture_screenshot(c, tile, std::nullopt, false).error(), "Capture channel closed");
  // Now the callback is kept and never called, so each wait runs to its limit of 100 ms. The "10s"
  // in the texts is fixed wording.
  f.host.answer = FakeHost::Answer::never;
  EXPECT_EQ(tiles::eval_with_result(c, tile, "1").error(), "Eval timed out after 10s");
  EXPECT_EQ(tiles::call_webview_cdp(c, tile, "DOM.enable", "{}").error(), "CDP call timed out after 10s");
  EXPECT_EQ(tiles::capture_screenshot(c, tile, std::nullopt, false).error(), "Capture timed out after 10s");
  EXPECT_EQ(tiles::clear_data(c, tile).error(), "Clearing browsing data timed out.");
  // A missing tile is reported as such even while the host never answers, not as a time-out.
  EXPECT_EQ(tiles::eval_with_result(c, "bw-00000000-00000009", "1").error(), "Webview not found");
}

TEST(TileDevtools, TheGateComesBeforeTheCall) {
  Fixture f;
  f.host.windows["capture"] = {};
  ASSERT_TRUE(f.create(request("https://a.test/")));
  auto c = f.browser();
  // The label picks the rule. Tiles get a list of exact method names, so a different case or a
  // trailing space is refused; the capture window gets a single focus call. For the capture window
  // the method is checked before the params are parsed, which is why "not json" gives two
  // different errors. The last row passes the gate and fails at the lookup of the view.
  struct Case {
    std::string label, method, params, error;
  } cases[] = {
      {tile, "runtime.evaluate", "{}", "CDP method is not allowed: runtime.evaluate"},
      {tile, "Runtime.evaluate ", "{}", "CDP method is not allowed: Runtime.evaluate "},
      {tile, "", "{}", "CDP method is not allowed: "},
      {tile, "Page.getLayoutMetrics", "{}", "CDP method is not allowed: Page.getLayoutMetrics"},
      {tile, "Page.printToPDF", "{}", "CDP method is not allowed: Page.printToPDF"},
      {tile, "DOM.setFileInputFiles", "{}", "CDP file upload is disabled for Workmate/browser automation."},
      {"main", "Runtime.evaluate", "{}", "Browser command target is not an Elvora browser webview."},
      {"capture", "Page.captureScreenshot", "not json", "Capture window only allows the focus helper CDP call."},
      {"capture", "Runtime.evaluate", "not json", "Invalid capture CDP params."},
      {"capture", "Runtime.evaluate", "[]", "Capture window CDP call is not an approved focus helper."},
      {"capture", "Runtime.evaluate", R"J({"expression":"document.querySelector('[contenteditable]')","userGesture":"true"})J",
       "Capture window CDP call is not an approved focus helper."},
      {"bw-00000000-00000009", "DOM.enable", "{}", "Webview not found"},
  };
  for (const Case& k : cases) EXPECT_EQ(tiles::cdp_call(c, k.label, k.method, k.params).error(), k.error) << k.method;
  f.host.devtools_answer = [](const std::string&, const std::string&, const std::string&) {
    return std::string(R"({"error":{"code":-32000,"message":"failed"}})");
  };
  // A protocol error inside the reply still counts as a successful call here. The reply is passed
  // on as it came, and the caller has to look for "error" in it.
  EXPECT_EQ(*tiles::cdp_call(c, tile, "Runtime.evaluate", "{}"), R"({"error":{"code":-32000,"message":"failed"}})");
  const std::string focus = R"J({"expression":"x; document.querySelector('[contenteditable]')?.focus()","userGesture":true})J";
  EXPECT_TRUE(tiles::cdp_call(c, "capture", "Runtime.evaluate", focus));
  // The approved params must reach the host as the very text that was checked, not rewritten on
  // the way.
  EXPECT_EQ(f.host.calls_snapshot().back(), "tile_devtools_call:capture Runtime.evaluate " + focus);
}

TEST(TileCaptures, ThePreviewFallsBackToTheDevtoolsScreenshot) {
  Fixture f;
  ASSERT_TRUE(f.create(request("https://a.test/")));
  auto c = f.browser();
  f.host.snapshot_answer = std::string("PNG!");
  EXPECT_EQ(*tiles::capture_preview(c, tile, std::nullopt), "data:image/png;base64," + base64_encode("PNG!"));
  // With the native snapshot failing, the preview turns to DevTools: it reads the layout metrics
  // for the visible area and then asks for a screenshot of it. Both methods are closed to cdp_call
  // but open to the command itself.
  f.host.snapshot_answer = fail("Native preview capture failed: no surface");
  std::vector<std::string> methods;
  f.host.devtools_answer = [&](const std::string&, const std::string& method, const std::string& params) {
    methods.push_back(method + " " + params);
    return method == "Page.getLayoutMetrics"
               ? std::string(R"({"cssVisualViewport":{"clientWidth":800,"clientHeight":600,"pageX":0,"pageY":0,"zoom":1}})")
               : std::string(R"({"data":"QUJD"})");
  };
  EXPECT_EQ(*tiles::capture_preview(c, tile, BrowserCapturePreviewOptions{{}, {}, {}, 2}), "data:image/png;base64,QUJD");
  // The viewport's 800 by 600 becomes the clip, and the option value 2 becomes a scale of 0.5. The
  // comparison is on exact text, so it depends on sorted keys and on sizes written as
  // floating-point numbers.
  EXPECT_EQ(methods.back(), R"(Page.captureScreenshot {"captureBeyondViewport":false,"clip":{"height":600.0,"scale":0.5,)"
                            R"("width":800.0,"x":0.0,"y":0.0},"format":"png","fromSurface":true})");
  f.host.devtools_answer = [](const std::string&, const std::string&, const std::string&) { return std::string("{}"); };
  // Both failures are kept, the native one first. Its prefix appears twice because the fake's own
  // message already starts with it.
  EXPECT_EQ(tiles::capture_preview(c, tile, std::nullopt).error(),
            "Native preview capture failed: Native preview capture failed: no surface; CDP fallback failed: Capture "
            "response did not include image data");
  EXPECT_EQ(tiles::capture_preview(c, "bw-00000000-00000009", std::nullopt).error(),
            "Native preview capture failed: Webview not found; CDP fallback failed: Webview not found");
  // The label is checked before either way is tried, so this error comes without the combined
  // text.
  EXPECT_EQ(tiles::capture_preview(c, "main", std::nullopt).error(), "Browser command target is not an Elvora browser webview.");
}

TEST(TileCaptures, TheMainWindowGivesAScreenshotOfItsViewAndNothingElse) {
  Fixture f;
  auto c = f.browser();
  std::vector<std::string> calls;
  f.host.devtools_answer = [&](const std::string& label, const std::string& method, const std::string&) {
    calls.push_back(label + " " + method);
    return std::string(R"({"data":"QUJD"})");
  };
  // Screenshots accept the label "main" although it is not a tile. The clip is supplied, so a
  // single screenshot call is enough and no metrics are asked for.
  EXPECT_EQ(*tiles::capture_screenshot(c, "main", BrowserCaptureClip{10, 20, 300, 200, 1}, false), "data:image/png;base64,QUJD");
  EXPECT_EQ(calls, std::vector<std::string>{"main Page.captureScreenshot"});
  // The exception covers screenshots alone: a general protocol call finds no tile called "main".
  EXPECT_EQ(tiles::call_webview_cdp(c, "main", "Runtime.evaluate", "{}").error(), "Webview not found");
  EXPECT_EQ(tiles::capture_screenshot(c, "settings", std::nullopt, false).error(), "Browser command target is not an Elvora browser webview.");
}

TEST(TileUpload, ChecksEveryFileAndReleasesTheHandle) {
  Fixture f;
  ASSERT_TRUE(f.create(request("https://a.test/")));
  auto c = f.browser();
  TempDir dir;
  write_file(dir / "a.txt", "a");
  write_file(dir / "b.txt", "b");
  f.host.chosen_files = std::nullopt;
  // Cancelling is a success with no files, not an error. This label has no view and the call still
  // succeeds, so the choice of files comes before the lookup of the tile.
  EXPECT_EQ(json_dump(*tiles::select_and_upload_file(c, "bw-00000000-00000009", "#f", false)), R"({"cancelled":true,"files":0})");
  // The dialog is still set to cancel, yet the blank selector is the error reported: it is checked
  // before anything is chosen.
  EXPECT_EQ(tiles::select_and_upload_file(c, tile, "  ", false).error(), "Upload selector is required.");

  // One missing file refuses the whole choice, even though the other exists.
  f.host.chosen_files = std::vector<std::string>{(dir / "a.txt").string(), (dir / "missing").string()};
  EXPECT_EQ(tiles::select_and_upload_file(c, tile, "#f", true).error(), "Selected upload file is not available.");

  std::vector<std::string> methods;
  // The lookup and the reply are captured by reference, so assigning new text to them later
  // changes what the fake answers without installing it again.
  std::string lookup = R"({"result":{"type":"object","subtype":"node","objectId":"h7"}})";
  std::string set_reply = "{}";
  f.host.devtools_answer = [&](const std::string&, const std::string& method, const std::string& params) {
    methods.push_back(method + " " + params);
    return method == "Runtime.evaluate" ? lookup : method == "DOM.setFileInputFiles" ? set_reply : std::string("{}");
  };
  f.host.chosen_files = std::vector<std::string>{(dir / "a.txt").string(), (dir / "b.txt").string()};
  EXPECT_EQ(json_dump(*tiles::select_and_upload_file(c, tile, R"(input[type="file"])", true)), R"({"cancelled":false,"files":2})");
  ASSERT_EQ(methods.size(), 3u);
  EXPECT_TRUE(methods[0].find(R"("objectGroup":"elvora-upload")") != std::string::npos);
  // The selector is quoted twice, once as a JavaScript string in the expression and once as JSON
  // in the params. Each quote inside it therefore arrives with three backslashes; with one level
  // missing, a selector holding quotes would break the script.
  EXPECT_TRUE(methods[0].find(R"(querySelector(\"input[type=\\\"file\\\"]\"))") != std::string::npos) << methods[0];
  // The files go out under their canonical paths and are attached to the object found by the
  // lookup, "h7".
  EXPECT_EQ(methods[1], "DOM.setFileInputFiles {\"files\":[\"" + std::filesystem::canonical(dir / "a.txt").string() + "\",\"" +
                            std::filesystem::canonical(dir / "b.txt").string() + "\"],\"objectId\":\"h7\"}");
  // Releasing the group lets the page's node be collected again; the handle would otherwise keep
  // it alive.
  EXPECT_EQ(methods[2], R"(Runtime.releaseObjectGroup {"objectGroup":"elvora-upload"})");

  methods.clear();
  set_reply = R"({"error":{"code":-32000,"message":"Node is not a file input element"}})";
  // Here, unlike in cdp_call, an "error" in the reply is turned into a failure carrying its
  // message.
  EXPECT_EQ(tiles::select_and_upload_file(c, tile, "#f", true).error(), "Node is not a file input element");
  // A selector that throws also returns an object with an id, that of the exception. It must not
  // be taken for the file input.
  lookup = R"({"result":{"type":"object","subtype":"error","objectId":"e1"},"exceptionDetails":{"text":"Uncaught"}})";
  EXPECT_EQ(tiles::select_and_upload_file(c, tile, "#[", true).error(), "Upload selector did not match a file input.");
  // The group is released on the failing path too, since the exception object belongs to it.
  EXPECT_EQ(methods.back(), R"(Runtime.releaseObjectGroup {"objectGroup":"elvora-upload"})");
}

TEST(TilePermissions, ListAndSetActOnTheTilesProfile) {
  Fixture f;
  ASSERT_TRUE(f.create(request("https://a.test/")));
  // The same site in an incognito tile. Its profile has its own permissions, so the entry stored
  // for the first tile must not show up in its list.
  auto other = request("https://a.test/");
  other.label = "bw-00000000-00000003";
  other.profile_mode = "incognito";
  ASSERT_TRUE(f.create(other));
  auto c = f.browser();
  ASSERT_TRUE(f.host.tiles.at(tile).spec.profile.permissions->set("https://a.test", "notifications", "deny"));
  EXPECT_EQ(json_dump(*tiles::list_permissions(c, tile)), R"([{"kind":"notifications","origin":"https://a.test","state":"deny"}])");
  EXPECT_EQ(json_dump(*tiles::list_permissions(c, other.label)), "[]");
  // These three calls fix the order of checks: the tile, then the kind, then the state. Each has a
  // later fault as well, and kinds are case-sensitive.
  EXPECT_EQ(tiles::set_permission(c, tile, "Camera", "x", "allow").error(), "Unknown permission kind: Camera");
  EXPECT_EQ(tiles::set_permission(c, tile, "camera", "x", "allow").error(), "Unknown permission state: allow");
  EXPECT_EQ(tiles::set_permission(c, "bw-00000000-00000009", "Camera", "x", "allow").error(), "Webview not found");
  // Setting "default" removes the entry instead of storing a third state, and the list is empty
  // again.
  ASSERT_TRUE(tiles::set_permission(c, tile, "notifications", "https://a.test", "default"));
  EXPECT_EQ(json_dump(*tiles::list_permissions(c, tile)), "[]");
}

TEST(TileCommands, ArgumentsAndTheSmallCommandsThroughTheDispatcher) {
  Fixture f;
  ASSERT_TRUE(f.create(request("https://a.test/")));
  // A missing field fails while the arguments are decoded, so the text names the argument and the
  // command. The zero width in the next call decodes well and is refused by the capture itself.
  EXPECT_EQ(f.command("browser_capture_screenshot", {{"label", tile}, {"clip", {{"x", 0}, {"y", 0}, {"width", 1}}}}).error(),
            "Invalid argument 'clip' for command 'browser_capture_screenshot': missing field `height`");
  EXPECT_EQ(f.command("browser_capture_screenshot", {{"label", tile}, {"clip", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 1}}}}).error(),
            "Capture clip width, height, and scale must be greater than 0");
  EXPECT_TRUE(f.command("browser_create_webview", {{"label", tile}, {"url", "https://a.test"}, {"x", 0}, {"y", 0}, {"width", 1},
                                                   {"height", 1}, {"siteLock", {{"allowedDomains", Json::array()}}}})
                  .error()
                  .find("missing field `platformId`") != std::string::npos);
  // The radius must be a whole number, but its sign is not checked: -3 is accepted and reaches the
  // host unchanged, as the last call below shows.
  EXPECT_NE(f.command("browser_set_rounded_corners", {{"label", tile}, {"radius", 8.5}}).error().find("'radius'"), std::string::npos);
  EXPECT_EQ(*f.command("browser_set_rounded_corners", {{"label", tile}, {"radius", -3}}), Json(nullptr));
  EXPECT_EQ(*f.command("browser_raise_webview", {{"label", tile}}), Json(nullptr));
  EXPECT_EQ(*f.command("browser_go_back", {{"label", tile}}), Json(nullptr));
  EXPECT_EQ(*f.command("browser_print", {{"label", tile}}), Json(nullptr));
  // No view has this label, yet the build is what the error names: that check comes before the
  // lookup.
  EXPECT_EQ(f.command("browser_open_devtools", {{"label", "bw-00000000-00000009"}}).error(),
            "Developer tools are only available in local debug builds.");
  EXPECT_EQ(f.command("browser_reload", {{"label", "main"}}).error(), "Browser command target is not an Elvora browser webview.");
  // A blank query is answered with an empty list rather than an error.
  EXPECT_EQ(*f.command("browser_fetch_suggestions", {{"query", " \t "}}), Json::array());
  auto calls = f.host.take_calls();
  // Going back and printing have no host call of their own; they run as scripts in the page.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "tile_run_script:" + tile + " window.history.back()"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "tile_run_script:" + tile + " window.print()"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "tile_set_rounded_corners:" + tile + " -3"), calls.end());
}

TEST(TileCommands, APlacementPassReachesTheHostAsOneCallAndNamesTheLabelsWithoutAView) {
  Fixture f;
  ASSERT_TRUE(f.create(request("https://a.test/")));
  // Drops the calls made by the creation, so that the lists below hold those of the placement pass
  // alone.
  f.host.take_calls();
  const std::string gone = "bw-00000000-0000000a";
  Json places = Json::array({
      Json{{"label", gone}, {"x", -10000}, {"y", -10000}},
      Json{{"label", tile}, {"x", 10.5}, {"y", 20}, {"width", 300}, {"height", 200}, {"zoom", 0.75}, {"cornerRadius", 8}, {"show", true}, {"raise", true}},
  });
  // A label without a view is named in the answer and does not fail the pass: the other tile is
  // still placed.
  EXPECT_EQ(json_dump(*f.command("browser_place_webviews", {{"places", places}})), R"({"missing":["bw-00000000-0000000a"]})");
  EXPECT_EQ(f.host.take_calls(), std::vector<std::string>{"tile_place_all:" + tile + " at 10.5,20 size 300,200 zoom 0.75 radius 8 show raise"});
  // Only the labels without a view: nothing reaches the host.
  EXPECT_EQ(json_dump(*f.command("browser_place_webviews", {{"places", Json::array({Json{{"label", gone}, {"raise", true}}})}})), R"({"missing":["bw-00000000-0000000a"]})");
  EXPECT_TRUE(f.host.take_calls().empty());

  struct Case {
    Json place;
    const char* error;
  };
  // Each row breaks one rule of a place. Coordinates come as a pair, sizes and zoom must be above
  // 0, and the radius must be whole.
  for (const Case& c : std::vector<Case>{
           {Json{{"label", "main"}, {"raise", true}}, "Browser command target is not an Elvora browser webview."},
           {Json{{"x", 1}, {"y", 1}}, "missing field `label`"},
           {Json{{"label", tile}, {"x", 1}}, "`x` and `y` come together"},
           {Json{{"label", tile}, {"width", 0}, {"height", 10}}, "`width` and `height` must be above 0"},
           {Json{{"label", tile}, {"zoom", -1}}, "`zoom` must be above 0"},
           {Json{{"label", tile}, {"cornerRadius", 2.5}}, "`cornerRadius` must be a whole number from 0 to 1000"},
           {Json{{"label", tile}, {"show", "yes"}}, "`show` must be a boolean"},
       }) {
    auto answer = f.command("browser_place_webviews", {{"places", Json::array({c.place})}});
    ASSERT_FALSE(answer) << json_dump(c.place);
    // Searches within the error, as the text may come wrapped with the names of the argument and
    // the command.
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
  }
  // None of the refused passes made a host call, so checking is finished before any tile is moved.
  EXPECT_TRUE(f.host.take_calls().empty());
}

TEST(TileCommands, SavingAPageNeverWritesThroughALinkOrHalfReplacesAFile) {
  TempDir dir;
  write_file(dir / "target.txt", "keep");
  std::filesystem::create_symlink(dir / "target.txt", dir / "page.html");
  // No tile was created: saving needs a well-formed label but no view. The new page takes the
  // place of the link itself, and the link's target keeps its content.
  ASSERT_TRUE(tiles::save_page(tile, (dir / "page.html").string(), "<p>new</p>"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "page.html"));
  EXPECT_EQ(read_file(dir / "target.txt"), "keep");
  EXPECT_EQ(read_file(dir / "page.html"), "<p>new</p>");
  // The last extension decides, so "page.html.txt" fails. A name that is nothing but ".html" has
  // no extension by the rules of std::filesystem.
  for (const char* bad : {"page.html.txt", ".html", "page.", "page"})
    EXPECT_EQ(tiles::save_page(tile, (dir / bad).string(), "").error(), "Browser page export is limited to .html and .htm destinations.");
  EXPECT_TRUE(tiles::save_page(tile, (dir / "Page.HTM").string(), ""));
  // A missing folder is an error; it is not created.
  EXPECT_FALSE(tiles::save_page(tile, (dir / "missing" / "page.html").string(), ""));
  // Label and path are both wrong here, and the label is reported first.
  EXPECT_EQ(tiles::save_page("main", (dir / "x.txt").string(), "").error(), "Browser command target is not an Elvora browser webview.");
}

}  // namespace

namespace {

TEST(TileCommands, PrintingToPdfChecksInOrderAndKeepsAnExistingFileWhenItFails) {
  Fixture f;
  TempDir dir;
  auto c = f.browser();
  const std::string pdf = (dir / "page.pdf").string();
  // The checks run from the label to the general export types, then to .pdf alone, and last to the
  // tile. Each of these calls passes one check more than the one before: .html fails the general
  // rule, while .png passes it and fails the narrower one.
  EXPECT_EQ(tiles::print_to_pdf(c, "main", (dir / "x.txt").string()).error(), "Browser command target is not an Elvora browser webview.");
  EXPECT_EQ(tiles::print_to_pdf(c, tile, (dir / "x.html").string()).error(), "Exports are limited to .png and .pdf destinations.");
  EXPECT_EQ(tiles::print_to_pdf(c, tile, (dir / "x.png").string()).error(), "Browser PDF export is limited to .pdf destinations.");
  EXPECT_EQ(tiles::print_to_pdf(c, tile, pdf).error(), "Webview not found");
  ASSERT_TRUE(f.create(request("https://a.test/")));
  write_file(dir / "page.pdf", "old");
  // The print ends without a document, so the existing file must keep its old content.
  f.host.pdf_printer = [](const FakeHost::PdfRequest&) { return host::PdfPrintOutcome{host::PdfPrintEnd::timed_out, {}}; };
  EXPECT_EQ(tiles::print_to_pdf(c, tile, pdf).error(), "printToPDF timed out after 30s");
  EXPECT_EQ(read_file(dir / "page.pdf"), "old");
  f.host.pdf_printer = nullptr;
  // The extension is accepted in any case.
  ASSERT_TRUE(tiles::print_to_pdf(c, tile, (dir / "Page.PDF").string()));
  ASSERT_TRUE(tiles::print_to_pdf(c, tile, pdf));
  EXPECT_TRUE(read_file(dir / "page.pdf").starts_with("%PDF"));
  EXPECT_EQ(f.host.pdf_requests.back().setup.margin_in, 0.4);
  // Exactly two entries, "page.pdf" and "Page.PDF": no temporary file may remain, even from the
  // print that timed out. The count relies on a file system that tells the two names apart.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

}  // namespace
