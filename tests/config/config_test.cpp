#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/asset_scope.h"
#include "config/embedded_assets.h"
#include "config/permissions.h"
#include "config/service_settings.h"
#include "support/temp_dir.h"

namespace {

std::string compress(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

struct Fixture {
  Fixture() {
    for (const char* key : {"/_app/immutable/entry/start.js", "/fonts/fonts.css", "/index.html"})
      bodies.push_back(compress(std::string("body of ") + key));
    assets = {{"/_app/immutable/entry/start.js", bodies[0]}, {"/fonts/fonts.css", bodies[1]}, {"/index.html", bodies[2]}};
    set = {assets, hashes, pages};
  }
  std::vector<std::string> bodies;
  std::vector<config::EmbeddedAsset> assets;
  std::vector<std::string_view> hashes = {"'sha256-script'"};
  std::vector<config::PageScriptHash> pages = {{"/index.html", "'sha256-inline'"}};
  config::EmbeddedAssets set;
};

}  // namespace

TEST(AppScheme, EveryRouteIsAnsweredByTheIndexWithItsPolicy) {
  Fixture f;
  for (const char* path : {"", "/", "/capture", "/print-preview", "/_app/immutable/entry/", "/INDEX.HTML"}) {
    SCOPED_TRACE(path);
    auto served = config::serve_app_path(f.set, path);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.key, "/index.html");
    EXPECT_EQ(served.body, "body of /index.html");
    EXPECT_EQ(served.content_type, "text/html");
    ASSERT_TRUE(served.csp.has_value());
    EXPECT_NE(served.csp->find("script-src 'self' 'wasm-unsafe-eval' 'sha256-script' 'sha256-inline'"), std::string::npos);
    EXPECT_NE(served.csp->find("style-src 'self' 'unsafe-inline';"), std::string::npos);  // no hash there
  }
  auto css = config::serve_app_path(f.set, "/fonts/fonts%2Ecss");
  EXPECT_EQ(css.key, "/fonts/fonts.css");
  EXPECT_EQ(css.content_type, "text/css");
  EXPECT_FALSE(css.csp.has_value());
  EXPECT_EQ(config::serve_app_path(f.set, "/_app/immutable/entry/start.js").content_type, "text/javascript");
}

TEST(AppScheme, AMissingIndexIsAServerError) {
  config::EmbeddedAssets empty;
  auto served = config::serve_app_path(empty, "/");
  EXPECT_EQ(served.status, 500);
  EXPECT_EQ(served.content_type, "text/plain");
}

TEST(AssetScope, ServesOnlyRegularFilesInsideTheFolders) {
  ScopedDataHome home;
  auto attachments = home.path() / "elvora" / "attachments";
  write_file(attachments / "a b.png", "png");
  write_file(home.path() / "elvora" / "attachments-old" / "x.png", "png");
  write_file(home.path() / "elvora" / "ideas.db", "db");
  std::filesystem::create_directories(home.path() / "com.elvora.elvora" / "webview-pdfs");
  std::filesystem::create_symlink(home.path() / "elvora" / "ideas.db", attachments / "link.png");
  struct Case {
    std::filesystem::path path;
    config::AssetDecision decision;
  } cases[] = {
      {attachments / "a b.png", config::AssetDecision::serve},
      {attachments / "missing.png", config::AssetDecision::missing},
      {attachments / ".." / "ideas.db", config::AssetDecision::forbidden},
      {home.path() / "elvora" / "attachments-old" / "x.png", config::AssetDecision::forbidden},
      {home.path() / "elvora" / "ideas.db", config::AssetDecision::forbidden},
      {attachments / "link.png", config::AssetDecision::forbidden},
      {attachments, config::AssetDecision::forbidden},
      {home.path() / "com.elvora.elvora" / "webview-pdfs" / "p.pdf", config::AssetDecision::missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::filesystem::path resolved;
    EXPECT_EQ(config::decide_asset_path(c.path.string(), resolved), c.decision);
  }
  EXPECT_EQ(config::detail::asset_url("/home/u/a b.png"), "asset://localhost/%2Fhome%2Fu%2Fa%20b.png");
  EXPECT_EQ(config::percent_decode("%2Fhome%2Fu%2Fa%20b.png"), "/home/u/a b.png");
  EXPECT_EQ(config::percent_decode("%FFx%"), "\xEF\xBF\xBDx%");
}

TEST(Permissions, AdmitExactlyTheGrantedLabels) {
  struct Case {
    const char* operation;
    const char* label;
    bool admitted;
  } cases[] = {
      {"plugin:window|close", "print-preview", true},  {"plugin:window|close", "main", false},
      {"plugin:window|set_focus", "main", true},        {"plugin:window|set_focus", "capture", false},
      {"plugin:window|start_dragging", "capture", true}, {"plugin:window|center", "main", false},
      {"plugin:dialog|save", "print-preview", true},    {"plugin:dialog|open", "print-preview", false},
      {"plugin:event|listen", "capture", true},         {"plugin:event|listen", "bw-0a1b2c3d-4e5f6a7b", false},
      {"plugin:event|emit", "main", false},              {"plugin:dialog|message", "main", false},
      {"plugin:shell|open", "capture", false},          {"plugin:Window|close", "print-preview", false},
  };
  for (const Case& c : cases) EXPECT_EQ(config::admit_operation(c.operation, c.label).has_value(), c.admitted) << c.operation << " " << c.label;
  EXPECT_EQ(config::admit_operation("plugin:shell|open", "main")->scope, 1);
  EXPECT_EQ(config::detail::permission_table().size(), 42u);
}

TEST(Windows, MainThenCaptureWithTheirLimits) {
  const auto& windows = config::windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].label, "main");
  EXPECT_FALSE(windows[0].visible);
  EXPECT_EQ(windows[1].max_size, (std::pair{1200, 750}));
  EXPECT_FALSE(windows[1].decorations);
  EXPECT_TRUE(windows[1].transparent);
}

TEST(ServiceSettings, ConfiguredServicesJoinThePolicyByOrigin) {
  struct Case {
    std::string url, origin;
  } cases[] = {
      {"http://127.0.0.1:4100/auth", "http://127.0.0.1:4100"},
      {"https://user:secret@api.example.com/v1?x=1", "https://api.example.com"},
      {"https://example.com", "https://example.com"},
      {"example.com/path", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(service_settings::origin_of(c.url), c.origin) << c.url;

  ScopedEnv account("ELVORA_ACCOUNT_URL", "http://127.0.0.1:4100/auth");
  ScopedEnv cloud("ELVORA_CLOUD_API_URL", "http://127.0.0.1:4100/");
  ScopedEnv bot("ELVORA_BOT_CHECK_SCRIPT_URL", "http://127.0.0.1:4200/api.js");
  const std::string policy = config::csp_header({}, {});
  EXPECT_NE(policy.find("connect-src 'self' ipc: ipc://localhost asset: asset://localhost https: wss: http://127.0.0.1:4100;"), std::string::npos)
      << policy;
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' http://127.0.0.1:4200;"), std::string::npos) << policy;
  EXPECT_EQ(service_settings::frontend_settings()["cloudApiBaseUrl"], "http://127.0.0.1:4100");
}
