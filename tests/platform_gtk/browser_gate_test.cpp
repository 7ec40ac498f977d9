// The request gate of browser tiles' web processes, on real tiles: 127.0.0.1 counts as public here and
// 127.0.0.2 as private, both served by one loopback site that reports every request it gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "browser/filter_proxy.h"
#include "harness.h"
#include "platform/gtk/browser_gate.h"
#include "platform/gtk/browser_tiles.h"
#include "platform/gtk/gtk_host.h"

namespace {

using namespace std::chrono_literals;

class NoPermissions : public host::SitePermissions {
 public:
  std::optional<std::string> state_of(std::string_view, std::string_view) override { return std::nullopt; }
  Status set(std::string_view, std::string_view, std::string_view) override { return {}; }
  Json list() override { return Json::array(); }
};

// The site on every loopback address; each request it gets arrives as a line "<host header> <path>".
class ReportingSite {
 public:
  ReportingSite()
      : child_({"/usr/bin/env", "node", "--input-type=module", "-e",
                "const { startBrowserSite } = await import(" + json_dump(std::string(PEERS_DIR) + "/browser_site.mjs") + R"();
                 const site = await startBrowserSite({ host: '0.0.0.0' });
                 console.log(site.port);
                 const push = site.log.push.bind(site.log);
                 site.log.push = (entry) => { console.log(entry.host + ' ' + entry.path); return push(entry); };)"}) {
    auto port = child_.read_line();
    if (!port) throw std::runtime_error("the site did not start: " + child_.stderr_text());
    port_ = *port;
  }
  std::string origin(const std::string& address) const { return "http://" + address + ":" + port_; }
  // Runs the main loop (tiles need it) while reading requests, until one for `path` at `address`.
  bool wait_for(const std::string& address, const std::string& path) {
    const std::string wanted = address + ":" + port_ + " " + path;
    return harness::spin_until([&] {
      while (auto line = child_.read_line(10ms)) seen_.insert(*line);
      return seen_.contains(wanted);
    }, 20s);
  }
  bool seen(const std::string& address, const std::string& path) const {
    return seen_.contains(address + ":" + port_ + " " + path);
  }

 private:
  harness::Child child_;
  std::string port_;
  std::set<std::string> seen_;
};

class BrowserGateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!harness::have_display()) return;
    gtk_host::detail::set_tile_gate_public_addresses({"127.0.0.1"});
    loaded = new harness::LoadedHost();
    site = new ReportingSite();
  }
  static void TearDownTestSuite() {
    delete site;
    delete loaded;
    gtk_host::detail::set_tile_gate_public_addresses({});
  }
  void SetUp() override { SKIP_WITHOUT_DISPLAY(); }

  // A tile of a private profile of its own, every navigation let through: only the gate refuses. Answers
  // once its page has loaded.
  static void open_tile(const std::string& label, const std::string& url, bool allow_local,
                        const std::string& filter_proxy = {}) {
    open_spec({.label = label, .url = url, .x = 0, .y = 0, .width = 300, .height = 200, .user_agent = "tile-test",
               .profile = {.key = "gate-" + label, .folder = {}, .permissions = std::make_shared<NoPermissions>(),
                           .filter_proxy = filter_proxy},
               .allow_local = allow_local});
  }
  static void open_spec(host::TileSpec spec) {
    auto finished = std::make_shared<bool>(false);
    spec.handlers.on_navigation = [](std::string, std::function<void(bool)> decide) { decide(true); };
    spec.handlers.on_load_finished = [finished](std::string) { *finished = true; };
    std::optional<Status> made;
    loaded->host().tile_create(std::move(spec), [&](Status status) { made = std::move(status); });
    ASSERT_TRUE(harness::spin_until([&] { return made.has_value(); }));
    ASSERT_TRUE(*made) << made->error();
    ASSERT_TRUE(harness::spin_until([&] { return *finished; }));
  }
  static void close_tile(const std::string& label) {
    bool closed = false;
    loaded->host().tile_close(label, [&](Status) { closed = true; });
    ASSERT_TRUE(harness::spin_until([&] { return closed; }));
  }

  static harness::LoadedHost* loaded;
  static ReportingSite* site;
};

harness::LoadedHost* BrowserGateTest::loaded = nullptr;
ReportingSite* BrowserGateTest::site = nullptr;

// The filtering proxy with names of its own: "public-name.test" is 127.0.0.1 (public here), "rebound.test"
// 127.0.0.2 (private). The system resolver knows neither, so what arrives by name came through the proxy.
std::unique_ptr<FilterProxy> gate_test_proxy() {
  FilterProxyOptions options;
  options.resolve = [](const std::string& host, uint16_t) -> Result<std::vector<IpAddress>> {
    if (host == "public-name.test") return std::vector<IpAddress>{*parse_ip_literal("127.0.0.1")};
    if (host == "rebound.test") return std::vector<IpAddress>{*parse_ip_literal("127.0.0.2")};
    return fail("no such name");
  };
  options.is_local = [](const IpAddress& address) {
    return address != *parse_ip_literal("127.0.0.1") && is_local_or_private(address);
  };
  auto proxy = FilterProxy::start(options);
  EXPECT_TRUE(proxy) << proxy.error();
  return proxy ? std::move(*proxy) : nullptr;
}

TEST_F(BrowserGateTest, APublicPageReachesNoLocalAddressUnlessItsTileMay) {
  struct Case {
    const char* label;
    std::string target;  // the address the page's frame, fetch and image ask
    bool allow_local;
    bool arrives;
  } cases[] = {
      {"public-target", "127.0.0.1", false, true},
      {"private-target", "127.0.0.2", false, false},
      {"local-name", "localhost", false, false},
      {"private-allowed", "127.0.0.2", true, true},
  };
  const char* vias[] = {"/colour?c=111111&via=frame", "/colour?via=fetch", "/colour?via=image"};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string page = "/reach?target=" + site->origin(c.target) + "&round=" + std::to_string(++round);
    open_tile(c.label, site->origin("127.0.0.1") + page, c.allow_local);
    if (c.arrives) {
      for (const char* via : vias) EXPECT_TRUE(site->wait_for(c.target, via)) << via;
    } else {
      // The page has loaded (its frame and image are done); a later request of its own marks the fetch.
      const std::string marker = "/beacon?round=" + std::to_string(round);
      loaded->host().tile_run_script(c.label, "fetch('" + marker + "');", nullptr);
      ASSERT_TRUE(site->wait_for("127.0.0.1", marker));
      for (const char* via : vias) EXPECT_FALSE(site->seen(c.target, via)) << via;
    }
    close_tile(c.label);
  }
}

TEST_F(BrowserGateTest, ATileAllowedLaterReachesLocalAddressesFromThen) {
  // Through the proxy at first, which refuses 127.0.0.2 as well; the session goes straight out once allowed.
  auto proxy = gate_test_proxy();
  ASSERT_TRUE(proxy);
  const std::string page = "/reach?target=" + site->origin("127.0.0.2") + "&round=later";
  open_tile("later", site->origin("127.0.0.1") + page, false, proxy->url());
  loaded->host().tile_set_allow_local("later", true);
  loaded->host().tile_navigate("later", site->origin("127.0.0.1") + page + "-again");
  EXPECT_TRUE(site->wait_for("127.0.0.2", "/colour?via=fetch"));
  close_tile("later");
}

TEST_F(BrowserGateTest, ANameThatResolvesLocallyIsRefusedAtTheAddressConnectedTo) {
  auto proxy = gate_test_proxy();
  ASSERT_TRUE(proxy);
  // Frames, fetches, images, EventSource and a worker's fetch of each page, one target name per tile.
  auto reach_more = [](const std::string& target) {
    return "new EventSource('" + target + "/colour?via=events');"
           "new Worker(URL.createObjectURL(new Blob([\"fetch('" + target + "/colour?via=worker', {mode: 'no-cors'})\"])));";
  };
  const char* vias[] = {"/colour?c=111111&via=frame", "/colour?via=fetch", "/colour?via=image", "/colour?via=events",
                        "/colour?via=worker"};
  const std::string page = site->origin("127.0.0.1") + "/reach?round=named&target=";
  open_tile("rebound", page + site->origin("rebound.test"), false, proxy->url());
  loaded->host().tile_run_script("rebound", reach_more(site->origin("rebound.test")), nullptr);
  open_tile("public-name", page + site->origin("public-name.test"), false, proxy->url());
  loaded->host().tile_run_script("public-name", reach_more(site->origin("public-name.test")), nullptr);
  for (const char* via : vias) EXPECT_TRUE(site->wait_for("public-name.test", via)) << via;
  for (const char* via : vias) EXPECT_FALSE(site->seen("rebound.test", via)) << via;
  close_tile("rebound");
  close_tile("public-name");
}

TEST_F(BrowserGateTest, ATileOnASpareViewOfItsProfileKeepsItsGateAndScripts) {
  gtk_host::TileSpares& spares = loaded->host().tiles().spares();
  const std::filesystem::path folder = loaded->data_home() / "spare-profile";
  std::filesystem::create_directories(folder);
  // Tiles of one kept profile; the page's script reports that it ran, from the page's own address.
  auto spare_tile = [&](const std::string& label, const std::string& page, bool allow_local) {
    host::TileSpec spec{.label = label, .url = site->origin("127.0.0.1") + page, .x = 0, .y = 0, .width = 300,
                        .height = 200, .user_agent = "tile-test",
                        .profile = {.key = "spare-test", .folder = folder,
                                    .permissions = std::make_shared<NoPermissions>(), .spare_views = true},
                        .allow_local = allow_local};
    spec.main_frame_script = "fetch('/script-ran?tile=" + label + "');";
    open_spec(std::move(spec));
  };
  // Counted once their empty pages have loaded (a tile takes no spare before).
  auto spares_become = [&](size_t count) {
    return harness::spin_until([&] { return spares.count() == count && spares.ready_count() == count; }, 10s);
  };

  spare_tile("spare-first", "/colour?c=123456", false);
  EXPECT_EQ(spares.count(), 0u);
  close_tile("spare-first");
  ASSERT_TRUE(spares_become(1));
  // Another profile's tile neither takes it nor leaves one.
  open_tile("spare-other", site->origin("127.0.0.1") + "/colour?c=654321", false);
  close_tile("spare-other");
  EXPECT_EQ(spares.count(), 1u);

  const char* vias[] = {"/colour?c=111111&via=frame", "/colour?via=fetch", "/colour?via=image"};
  for (bool allow_local : {false, true}) {
    SCOPED_TRACE(allow_local ? "allowed local" : "public only");
    const std::string label = allow_local ? "spare-local" : "spare-public";
    // Private addresses no earlier test reached: what the site saw of them is this tile's.
    const std::string target = allow_local ? "127.0.0.4" : "127.0.0.3";
    const std::string page = "/reach?target=" + site->origin(target) + "&round=" + label;
    spare_tile(label, page, allow_local);
    EXPECT_EQ(spares.count(), 0u) << "the tile took the spare";
    EXPECT_TRUE(site->wait_for("127.0.0.1", "/script-ran?tile=" + label));
    // The spare's own empty page is no step back.
    EXPECT_FALSE(webkit_web_view_can_go_back(loaded->host().tiles().find(label)->view));
    if (allow_local) {
      for (const char* via : vias) EXPECT_TRUE(site->wait_for(target, via)) << via;
    } else {
      const std::string marker = "/beacon?round=" + label;
      loaded->host().tile_run_script(label, "fetch('" + marker + "');", nullptr);
      ASSERT_TRUE(site->wait_for("127.0.0.1", marker));
      for (const char* via : vias) EXPECT_FALSE(site->seen(target, via)) << via;
    }
    close_tile(label);
    ASSERT_TRUE(spares_become(1));
  }

  // Unused, it goes after its time.
  spares.set_lifetime(1500ms);
  spare_tile("spare-last", "/colour?c=222222", false);
  close_tile("spare-last");
  ASSERT_TRUE(spares_become(1));
  EXPECT_TRUE(spares_become(0));
  spares.set_lifetime(60s);

  // The system running low on memory takes them all.
  spare_tile("spare-pressed", "/colour?c=333333", false);
  close_tile("spare-pressed");
  ASSERT_TRUE(spares_become(1));
  GMemoryMonitor* monitor = g_memory_monitor_dup_default();
  ASSERT_NE(monitor, nullptr);
  g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
  g_object_unref(monitor);
  EXPECT_EQ(spares.count(), 0u);
}

}  // namespace
