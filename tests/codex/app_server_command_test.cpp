/*
 * Checks how the command line for the Codex app server is put together and that the result can be
 * started. The first tests build folder layouts in temporary directories and look at the chosen
 * program, its arguments, folder and PATH. The last one spawns two real processes from such a
 * command, a scripted fake and the pinned CLI, and exchanges one JSON message per line with each.
 */
#include "codex/app_server_command.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_codex.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Writes an executable stand-in at <platform>/bin/codex.
fs::path place_codex(const fs::path& platform) {
  fs::create_directories(platform / "bin");
  write_file(platform / "bin" / "codex", "#!/bin/sh\n");
  return platform;
}

// "<unset>" keeps a variable that is absent apart from one that is set to empty text.
std::string env_value(const ChildSpec& spec, const std::string& name) {
  for (const auto& [key, value] : spec.env)
    if (key == name) return value;
  return "<unset>";
}

// Writes one line to the child and reads one line back.
std::string exchange_line(ChildProcess& child, int in, int out, const std::string& line) {
  // The newline ends the message for the peer. The reply is read byte by byte, so nothing after
  // its newline is taken from the pipe. The loop also stops at end of file, and then returns
  // whatever had arrived.
  std::string text = line + "\n";
  EXPECT_EQ(::write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  std::string reply;
  char c;
  while (::read(out, &c, 1) == 1 && c != '\n') reply.push_back(c);
  (void)child;
  return reply;
}

}  // namespace

TEST(CodexAppServerCommand, TakesTheFirstLayoutThatHoldsTheExecutable) {
  const std::string triple = codex_target_triple();
  struct Case {
    const char* name;
    std::vector<std::string> present;  // platform folders, relative to the temporary folder
    std::string expected;              // platform folder chosen, "" for none
  };
  // The development copy has a package folder that depends on the processor: a triple starting
  // with "aarch64" selects codex-linux-arm64, any other codex-linux-x64.
  const std::string dev = "dev/node_modules/@openai/" +
                          std::string(triple.starts_with("aarch64") ? "codex-linux-arm64" : "codex-linux-x64") +
                          "/vendor/" + triple;
  // Read from top to bottom, the rows give the order of preference: res/codex, then
  // res/resources/codex, then the development copy. A folder for a different triple does not
  // count.
  std::vector<Case> cases = {
      {"both resource layouts", {"res/codex/" + triple, "res/resources/codex/" + triple}, "res/codex/" + triple},
      {"only the nested layout", {"res/resources/codex/" + triple, dev}, "res/resources/codex/" + triple},
      {"only the development copy", {dev}, dev},
      {"another platform only", {"res/codex/some-other-triple"}, ""},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    // A new directory per case, so that no layout from an earlier row can be found.
    TempDir dir;
    for (const std::string& folder : c.present) place_codex(dir / folder);
    CodexInstall install{dir / "res", dir / "dev"};
    auto spec = codex_app_server_command(install, dir.path());
    if (c.expected.empty()) {
      ASSERT_FALSE(spec) << c.name;
      EXPECT_EQ(spec.error(), "Bundled Codex App Server binary not found.") << c.name;
      continue;
    }
    ASSERT_TRUE(spec) << c.name << ": " << spec.error();
    EXPECT_EQ(spec->program, (dir / c.expected / "bin" / "codex").string()) << c.name;
    // place_codex makes just the bin folder, so the tools folder is put at the front of PATH
    // without a check that it exists.
    EXPECT_TRUE(env_value(*spec, "PATH").starts_with((dir / c.expected / "codex-path").string() + ":")) << c.name;
  }
}

TEST(CodexAppServerCommand, RunsAppServerInTheCallersFolderWithPipedStreams) {
  TempDir dir;
  fs::path platform = place_codex(dir / "codex" / codex_target_triple());
  fs::path work = dir / "project";
  fs::create_directories(work);
  auto spec = codex_app_server_command({dir.path(), std::nullopt}, work);
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->args, std::vector<std::string>{"app-server"});
  // The child starts in the folder passed by the caller, not in the one that holds the executable.
  EXPECT_EQ(spec->working_dir, work);
  EXPECT_TRUE(spec->pipe_stdin);
  EXPECT_EQ(env_value(*spec, "PATH"), (platform / "codex-path").string() + ":" + std::getenv("PATH"));

  // Without an inherited PATH the tools folder stands alone: an empty entry would name the project folder.
  std::string saved = std::getenv("PATH");
  // The value was copied into a string first, because the pointer from getenv may no longer be
  // valid once the variable is removed.
  unsetenv("PATH");
  auto bare = codex_app_server_command({dir.path(), std::nullopt}, work);
  // PATH is restored before the assertion: a failing ASSERT_TRUE leaves the test at once, and
  // later code in this process would run without it.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(bare);
  EXPECT_EQ(env_value(*bare, "PATH"), (platform / "codex-path").string());

  // A folder of that name counts; starting it is the caller's failure.
  TempDir odd;
  fs::create_directories(odd / ("codex/" + std::string(codex_target_triple()) + "/bin/codex"));
  EXPECT_TRUE(codex_app_server_command({odd.path(), std::nullopt}, work));
}

TEST(CodexAppServerCommand, StartsTheFakePeerAndThePinnedCli) {
  TempDir home;
  // Points the started servers to a temporary home, so they do not work with the settings of
  // whoever runs the tests.
  ScopedEnv codex_home("CODEX_HOME", home.path().string());
  // The script has one entry: an initialize request is answered with a small result object.
  FakeCodex fake(Json{{"on", {{"initialize", Json::array({Json{{"reply", {{"userAgent", "fake"}}}}})}}}},
                 codex_target_triple());
  const std::string initialize = R"({"id":"elvora-1","method":"initialize","params":{"capabilities":{"experimentalApi":true},"clientInfo":{"name":"Elvora Workbench","title":"Elvora Workbench","version":"1.0.0"}}})";

  struct Server {
    const char* name;
    CodexInstall install;
  };
  // Each server gets one of the two locations and nullopt for the other, so a command cannot fall
  // back to the wrong executable.
  for (const Server& server : {Server{"fake", {fake.resource_dir(), std::nullopt}},
                               Server{"pinned CLI", {std::nullopt, program_codex_install().development_dir}}}) {
    auto spec = codex_app_server_command(server.install, home.path());
    ASSERT_TRUE(spec) << server.name << ": " << spec.error();
    auto child = ChildProcess::spawn(*spec);
    ASSERT_TRUE(child) << server.name << ": " << child.error();
    // The test takes over both descriptors and has to close them itself.
    int in = child->take_stdin();
    int out = child->take_stdout();
    Json reply = Json::parse(exchange_line(*child, in, out, initialize), nullptr, false);
    EXPECT_EQ(reply.value("id", ""), "elvora-1") << server.name << ": " << reply.dump();
    // The two servers return different results, so just the presence of one is checked, along with
    // the id that ties the reply to its request.
    EXPECT_TRUE(reply.contains("result")) << server.name << ": " << reply.dump();
    ::close(in);
    ::close(out);
    // The server would otherwise keep running after its reply. Killing comes before wait(), which
    // then collects the ended process.
    child->kill_tree();
    (void)child->wait();
  }
  // The fake must have received the line byte for byte, including the newline that exchange_line
  // adds.
  EXPECT_EQ(fake.received(0), initialize + "\n");
}
