// Web process modules written out from the program: one shared copy a build, its folder the user's own,
// and what the web process of the app's windows loads.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "harness.h"
#include "platform/gtk/web_process_module.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned char bytes_a[] = {'m', 'o', 'd', 'u', 'l', 'e', ' ', 'a', 0, 1, 2};
constexpr unsigned char bytes_b[] = {'m', 'o', 'd', 'u', 'l', 'e', ' ', 'b'};

gtk_host::EmbeddedModule module_of(std::span<const unsigned char> bytes) {
  return {.folder_prefix = "elvora-test-module", .file_name = "libtest_module.so", .bytes = bytes};
}

std::string contents(const fs::path& file) { return read_file(file); }

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WebProcessModule, IsWrittenOnceIntoAPrivateFolderOfItsOwnThatLaterRunsShare) {
  TempDir base;
  auto first = gtk_host::module_folder(module_of(bytes_a), base.path());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(fs::path(*first).parent_path(), base.path());
  EXPECT_EQ(entries(*first), std::vector<std::string>{"libtest_module.so"});
  EXPECT_EQ(contents(fs::path(*first) / "libtest_module.so"), std::string(std::begin(bytes_a), std::end(bytes_a)));
  struct stat info {};
  ASSERT_EQ(::stat(first->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Another run of the same build: the same folder and copy, nothing added beside them.
  auto again = gtk_host::module_folder(module_of(bytes_a), base.path());
  EXPECT_EQ(again, first);
  EXPECT_EQ(entries(base.path()).size(), 1u);
  EXPECT_EQ(entries(*first), std::vector<std::string>{"libtest_module.so"});

  // Another build's module lives in a folder of its own: a context never loads both.
  auto other = gtk_host::module_folder(module_of(bytes_b), base.path());
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other, first);
  EXPECT_EQ(contents(fs::path(*other) / "libtest_module.so"), std::string(std::begin(bytes_b), std::end(bytes_b)));
}

// The modules of one context share its folder; a change of either makes another folder.
TEST(WebProcessModule, SeveralModulesShareOneFolder) {
  TempDir base;
  const gtk_host::EmbeddedModule pair[] = {module_of(bytes_a), {.folder_prefix = "elvora-test-module",
                                                                .file_name = "libother.so", .bytes = bytes_b}};
  auto folder = gtk_host::module_folder(pair, base.path());
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(entries(*folder), (std::vector<std::string>{"libother.so", "libtest_module.so"}));
  EXPECT_EQ(contents(fs::path(*folder) / "libother.so"), std::string(std::begin(bytes_b), std::end(bytes_b)));
  EXPECT_EQ(gtk_host::module_folder(pair, base.path()), folder);
  EXPECT_NE(gtk_host::module_folder(module_of(bytes_a), base.path()), folder);
  const gtk_host::EmbeddedModule changed[] = {pair[0], {.folder_prefix = "elvora-test-module",
                                                         .file_name = "libother.so", .bytes = bytes_a}};
  EXPECT_NE(gtk_host::module_folder(changed, base.path()), folder);
}

TEST(WebProcessModule, ACopyThatDiffersFromTheProgramsIsReplaced) {
  TempDir base;
  auto folder = gtk_host::module_folder(module_of(bytes_a), base.path());
  ASSERT_TRUE(folder.has_value());
  const fs::path file = fs::path(*folder) / "libtest_module.so";
  for (const std::string& damaged : {std::string("module a"), std::string("something else entirely"), std::string()}) {
    SCOPED_TRACE(damaged);
    write_file(file, damaged);
    EXPECT_EQ(gtk_host::module_folder(module_of(bytes_a), base.path()), folder);
    EXPECT_EQ(contents(file), std::string(std::begin(bytes_a), std::end(bytes_a)));
    EXPECT_EQ(entries(*folder), std::vector<std::string>{"libtest_module.so"});
  }
}

TEST(WebProcessModule, AFolderOthersMayWriteIntoOrALinkIsRefused) {
  TempDir base;
  auto folder = gtk_host::module_folder(module_of(bytes_a), base.path());
  ASSERT_TRUE(folder.has_value());
  ASSERT_EQ(::chmod(folder->c_str(), 0777), 0);
  EXPECT_EQ(gtk_host::module_folder(module_of(bytes_a), base.path()), std::nullopt);

  TempDir elsewhere;
  fs::remove_all(*folder);
  fs::create_directory_symlink(elsewhere.path(), *folder);
  EXPECT_EQ(gtk_host::module_folder(module_of(bytes_a), base.path()), std::nullopt);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// glibc raises its mmap threshold to the size of a mapped block that is freed; the module's fixed one keeps
// a block of that size mapped (and so unmapped when freed) instead of taking it from the heap. Checked in
// a child of its own: no other thread's blocks move the count meanwhile.
TEST(WebAllocatorModule, KeepsLargeBlocksMappedAfterALargerOneWasFreed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
#endif
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TRIM_THRESHOLD_"))
    GTEST_SKIP() << "the environment fixes the threshold already";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void* module = dlopen(WEB_ALLOCATOR_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto initialize = module ? reinterpret_cast<void (*)(void*)>(dlsym(module, "webkit_web_extension_initialize")) : nullptr;
    if (!initialize) ::_exit(2);
    initialize(nullptr);
    std::free(std::malloc(8 << 20));
    const auto mapped_before = mallinfo2().hblks;
    void* block = std::malloc(1 << 20);
    const bool mapped = mallinfo2().hblks == mapped_before + 1;
    std::free(block);
    const bool unmapped = mallinfo2().hblks == mapped_before;
    ::_exit(mapped && unmapped ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the module or its entry point was not found: " << WEB_ALLOCATOR_MODULE;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a 1 MiB block came from the heap after an 8 MiB one was freed";
}

// The modules reach the web process of the app's windows.
class AppWebProcessHost : public harness::LoadedHostSuite {};

TEST_F(AppWebProcessHost, TheAppPagesWebProcessLoadsTheModules) {
  EXPECT_TRUE(loaded->host().bridge_in_module());
  const std::vector<pid_t> processes = harness::web_processes();
  ASSERT_FALSE(processes.empty());
  for (const char* module : {"/libelvora_web_allocator.so", "/libelvora_page_bridge.so"}) {
    SCOPED_TRACE(module);
    EXPECT_TRUE(std::any_of(processes.begin(), processes.end(), [module](pid_t pid) {
      return harness::memory_map(pid).find(module) != std::string::npos;
    }));
  }
}

// Without a folder to write the modules into, the pages still reach the program: the bridge travels as
// script messages of the isolated world.
TEST(AppWebProcess, TheBridgeAnswersWithoutTheModules) {
  if (!harness::have_display()) GTEST_SKIP() << "needs an X display";
  TempDir scratch;
  const fs::path not_a_folder = scratch.path() / "runtime";
  write_file(not_a_folder, "");
  harness::Child app({harness::probe_path(), "app"}, {}, {{"PROBE_ASK", "1"}, {"XDG_RUNTIME_DIR", not_a_folder.string()}});
  EXPECT_EQ(app.read_line(), "ready") << app.stderr_text();
  auto report = app.read_line();
  ASSERT_TRUE(report.has_value()) << app.stderr_text();
  ASSERT_TRUE(report->starts_with("report messages ")) << *report;
  Json got = parse_json(report->substr(std::string_view("report messages ").size())).value_or(Json());
  EXPECT_EQ(got["ok"], true) << *report;
  EXPECT_EQ(got["value"]["args"], Json({{"n", 1}})) << *report;
}

}  // namespace
