// The build-time embedding of the front end: the tool is run on a small build folder, and the source it
// writes is compiled and loaded as the program would link it.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/embedded_assets.h"
#include "core/process_runner.h"
#include "inline_scripts.h"
#include "support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Expected hash sources, computed apart from the tool (Python's hashlib and base64).
constexpr const char* start_js_hash = "'sha256-vS5HKTiIaSjKC+JVOYltaNmyi+3THm9FLNtZO4V0N48='";
constexpr const char* worker_mjs_hash = "'sha256-unEbPsuZCd+zJquYBusIGdl6OochlZgBiR9k60RMZV0='";
// Of "\n  globalThis.__elvora = { base: \"\" };\n  import(\"/_app/immutable/entry/start.abc123.js\");\n".
constexpr const char* index_inline_hash = "'sha256-Gq3yM4SMLtJRYN0Gcan/11Mjs0FO2nAcAFUBMXA4zn0='";
// Of "console.log(1)".
constexpr const char* page_inline_hash = "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='";

std::string all_byte_values() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// The files of the fixture build folder, by key.
std::map<std::string, std::string> fixture_files() {
  return {
      {"/index.html",
       "<!doctype html>\r\n<html lang=\"en\">\r\n<head>\r\n"
       "<script type=\"module\" src=\"/_app/immutable/entry/start.abc123.js\"></script>\r\n"
       "<!-- <script>not a script</script> -->\r\n</head>\r\n<body>\r\n<div style=\"display: contents\">"
       "<script>\r\n  globalThis.__elvora = { base: \"\" };\r\n"
       "  import(\"/_app/immutable/entry/start.abc123.js\");\r\n</script></div>\r\n</body>\r\n</html>\r\n"},
      {"/_app/immutable/entry/start.abc123.js", "export function start(app, element) {}\n"},
      {"/_app/immutable/assets/worker.def456.mjs", "self.onmessage = () => {};\n"},
      {"/_app/immutable/assets/app.css", ":root { --bg-primary: #0a0a0f; }\n"},
      {"/_app/env.js", "export function start(app, element) {}\n"},  // same bytes as start: one hash
      {"/fonts/files/a b-\xc3\xa9.woff2", all_byte_values()},
      {"/sub/page.html", "<p>Page</p><SCRIPT>console.log(1)</SCRIPT >"},
      {"/empty.txt", ""},
  };
}

ProcessOutput run(const std::string& program, std::vector<std::string> args) {
  auto result = run_process({.child = {.program = program, .args = std::move(args)}});
  if (!result) ADD_FAILURE() << program << " could not run: " << result.error().system_text;
  return result.value_or(ProcessOutput{.exit_code = -1});
}

// The generated source, compiled into a shared object and loaded, as a view of what the program gets.
class LoadedAssets {
 public:
  explicit LoadedAssets(const std::filesystem::path& library) {
    handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    using Accessor = const config::EmbeddedAssets& (*)();
    if (auto accessor = reinterpret_cast<Accessor>(dlsym(handle_, "_ZN6config18embedded_ui_assetsEv")))
      assets_ = &accessor();
  }
  ~LoadedAssets() {
    if (handle_) dlclose(handle_);
  }
  LoadedAssets(const LoadedAssets&) = delete;
  LoadedAssets& operator=(const LoadedAssets&) = delete;
  [[nodiscard]] const config::EmbeddedAssets* get() const { return assets_; }

 private:
  void* handle_ = nullptr;
  const config::EmbeddedAssets* assets_ = nullptr;
};

TEST(EmbedAssets, EmbedsEveryFileCompressedWithItsScriptHashes) {
  TempDir dir;
  const auto folder = dir / "build";
  for (const auto& [key, bytes] : fixture_files()) write_file(folder / key.substr(1), bytes);
  const auto source = dir / "assets.cpp";
  const auto depfile = dir / "assets.cpp.d";

  ProcessOutput tool = run(ELVORA_EMBED_ASSETS_TOOL, {folder.string(), source.string(), "--depfile", depfile.string()});
  ASSERT_EQ(tool.exit_code, 0) << tool.stderr_bytes;
  EXPECT_THAT(read_file(source), HasSubstr("static const char data_0[] = {"));

  const auto library = dir / "assets.so";
  ProcessOutput compiler = run(ELVORA_CXX_COMPILER, {"-std=c++23", "-fPIC", "-shared", "-I", ELVORA_SOURCE_DIR,
                                                     source.string(), "-o", library.string()});
  ASSERT_EQ(compiler.exit_code, 0) << compiler.stderr_bytes;
  LoadedAssets loaded(library);
  ASSERT_NE(loaded.get(), nullptr) << dlerror();
  const config::EmbeddedAssets& assets = *loaded.get();

  std::vector<std::string> keys;
  for (const config::EmbeddedAsset& asset : assets.assets) {
    keys.emplace_back(asset.key);
    auto bytes = config::detail::brotli_decompress(asset.brotli);
    ASSERT_TRUE(bytes.has_value()) << asset.key << ": " << bytes.error();
    EXPECT_EQ(*bytes, fixture_files().at(std::string(asset.key))) << asset.key;
  }
  EXPECT_THAT(keys, ElementsAre("/_app/env.js", "/_app/immutable/assets/app.css",
                                "/_app/immutable/assets/worker.def456.mjs", "/_app/immutable/entry/start.abc123.js",
                                "/empty.txt", "/fonts/files/a b-\xc3\xa9.woff2", "/index.html", "/sub/page.html"));

  EXPECT_THAT(std::vector<std::string>(assets.script_hashes.begin(), assets.script_hashes.end()),
              UnorderedElementsAre(start_js_hash, worker_mjs_hash));
  std::vector<std::pair<std::string, std::string>> pages;
  for (const config::PageScriptHash& page : assets.page_hashes) pages.emplace_back(page.page, page.hash);
  EXPECT_THAT(pages, UnorderedElementsAre(std::pair<std::string, std::string>{"/index.html", index_inline_hash},
                                          std::pair<std::string, std::string>{"/sub/page.html", page_inline_hash}));

  // The served page carries the hashes in its policy; a file that is no page does not.
  config::ServedAsset page = config::serve_app_path(assets, "/capture");
  EXPECT_EQ(page.key, "/index.html");
  ASSERT_TRUE(page.csp.has_value());
  for (const char* hash : {start_js_hash, worker_mjs_hash, index_inline_hash}) EXPECT_THAT(*page.csp, HasSubstr(hash));
  EXPECT_THAT(*page.csp, ::testing::Not(HasSubstr(page_inline_hash)));

  // Every file and folder read is a dependency, so adding, removing or changing one re-runs the tool.
  std::string deps = read_file(depfile);
  EXPECT_THAT(deps, HasSubstr(source.string() + ":"));
  EXPECT_THAT(deps, HasSubstr((folder / "fonts" / "files").string() + " "));
  EXPECT_THAT(deps, HasSubstr((folder / "fonts" / "files" / "a\\ b-\xc3\xa9.woff2").string()));
}

TEST(EmbedAssets, RefusesAFolderThatIsNoFrontEndBuild) {
  TempDir dir;
  write_file(dir / "no-index" / "app.js", "x");
  struct Case {
    std::string folder;
    std::string message;
  } cases[] = {
      {(dir / "missing").string(), "does not exist"},
      {(dir / "no-index").string(), "has no index.html"},
  };
  for (const Case& c : cases) {
    const auto output = dir / "out.cpp";
    ProcessOutput tool = run(ELVORA_EMBED_ASSETS_TOOL, {c.folder, output.string()});
    EXPECT_EQ(tool.exit_code, 1) << c.folder;
    EXPECT_THAT(tool.stderr_bytes, HasSubstr(c.message));
    EXPECT_FALSE(std::filesystem::exists(output)) << "no source is left behind";
  }
}

TEST(InlineScripts, FindsTheTextOfEveryScriptWithoutSrc) {
  struct Case {
    const char* html;
    std::vector<std::string> scripts;
  } cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT type=\"module\">b()</Script >", {"b()"}},
      {"<script src=\"x.js\"></script><script>c()</script>", {"c()"}},
      {"<script defer SRC=x.js></script>", {}},
      {"<script data-note=\"a>b\" data-other='c>d'>d()</script>", {"d()"}},
      {"<!-- <script>hidden()</script> --><script>e()</script>", {"e()"}},
      {"<scripts>no</scripts><scripting>", {}},
      {"<script>if (a < b) x = \"</p>\";</script>", {"if (a < b) x = \"</p>\";"}},
      {"<script>\r\none\r\ntwo\rthree\n</script>", {"\none\ntwo\nthree\n"}},
      {"<script></script><script>\n</script>", {"", "\n"}},
      {"<script/>f()</script>", {"f()"}},
  };
  for (const Case& c : cases) {
    auto scripts = inline_scripts(c.html);
    ASSERT_TRUE(scripts.has_value()) << c.html << ": " << scripts.error();
    EXPECT_EQ(*scripts, c.scripts) << c.html;
  }
}

TEST(InlineScripts, FailsOnAScriptThatIsNeverClosed) {
  for (const char* html : {"<script>a()", "<script type=\"module>", "<script"}) {
    EXPECT_FALSE(inline_scripts(html).has_value()) << html;
  }
}

}  // namespace
