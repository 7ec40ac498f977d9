// The updater against the loopback feed peer, a real node process signing with its own minisign key.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "core/base64.h"
#include "core/json.h"
#include "core/process_runner.h"
#include "support/temp_dir.h"
#include "updater/transport.h"
#include "updater/updater.h"

using namespace updater;

namespace {

// Runs the feed peer as a child process for the object's lifetime. The constructor returns once
// the peer has printed a line of JSON giving its endpoint and public key; the destructor closes
// the peer's standard input and waits for it to end.
class FeedPeer {
 public:
  explicit FeedPeer(std::vector<std::string> args) {
    // node runs the script named by its first argument, so the peer's path has to come before the
    // peer's own flags.
    args.insert(args.begin(), ELVORA_UPDATE_FEED_PEER);
    auto child = ChildProcess::spawn({.program = "node", .args = args, .pipe_stdin = true});
    if (!child) throw std::runtime_error(child.error());
    child_ = std::move(*child);
    // This end of the pipe is kept open until the destructor, because its closing is what tells
    // the peer to end.
    stdin_ = child_->take_stdin();
    int out = child_->take_stdout();
    std::string line;
    char c = 0;
    // The line is read byte by byte, with up to 10 seconds of waiting for each byte. The loop also
    // ends on a timeout or at the end of the output; the line is then empty or cut off and fails
    // to parse below.
    pollfd wait{out, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 10000) == 1 && read(out, &c, 1) == 1) line += c;
    close(out);
    auto parsed = parse_json(line);
    if (!parsed) throw std::runtime_error("the feed peer did not start: " + line);
    endpoint = (*parsed)["endpoint"].get<std::string>() + "/updater/latest.json";
    pubkey = (*parsed)["pubkey"].get<std::string>();
  }
  ~FeedPeer() {
    // The order matters: waiting first would block on a peer that has not yet been told to end.
    close(stdin_);
    (void)child_->wait();
  }

  UpdaterSettings settings() const {
    // The running version is fixed at 1.0.0, which is what the versions passed to the peers are
    // measured against.
    return {.endpoints = {endpoint}, .pubkey = pubkey, .current_version = "1.0.0", .timeouts = {.connect = std::chrono::seconds(5)}};
  }

  std::string endpoint;
  std::string pubkey;

 private:
  std::optional<ChildProcess> child_;
  int stdin_ = -1;
};

// The old program is the only entry in its folder, so a count of the entries reveals any file left
// by a failed install.
struct UpdaterProgram {
  TempDir dir;
  std::filesystem::path target = dir / "elvora";
  UpdaterProgram() { write_file(target, "old program"); }
};

}  // namespace

TEST(Updater, CheckOffersOnlyANewerVersion) {
  // A pre-release can still be an update: 1.2.0-rc.1 comes before 1.2.0 but after 1.0.0.
  FeedPeer newer({"--version", "1.2.0-rc.1"});
  Updater updater(newer.settings());
  auto offer = updater.check();
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(json_dump(*offer), R"({"rid":1,"currentVersion":"1.0.0","version":"1.2.0-rc.1","date":"2026-12-01T10:00:00Z","body":"Faster start-up."})");
  auto again = updater.check();
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["rid"], 2);  // each check holds its offer under a handle of its own

  // The same version, an older one, and a pre-release of the running version, which precedes it.
  // Having nothing to offer is a success with a null value, not an error.
  for (const char* version : {"1.0.0", "0.9.9", "1.0.0-rc.9"}) {
    FeedPeer same({"--version", version});
    auto nothing = Updater(same.settings()).check();
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_TRUE(nothing->is_null()) << version;
  }
}

TEST(Updater, CheckFailuresSayWhatWentWrong) {
  // Without endpoints the check reports this and does not pass for "no update".
  EXPECT_EQ(Updater({.current_version = "1.0.0"}).check().error(), "No update server is configured.");

  // Nothing listens on the port of a peer that has ended.
  std::string closed_endpoint = FeedPeer({}).endpoint;
  // The temporary peer was destroyed at the end of the statement above, and its destructor waited
  // for the process, so the port is closed by now.
  auto unreachable = Updater({.endpoints = {closed_endpoint}, .current_version = "1.0.0"}).check();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Failed to fetch the update feed: ")) << unreachable.error();

  FeedPeer other_platform({"--platform", "linux-sparc"});
  // The feed itself is well formed here, so the error has to name the platform this program was
  // built for.
  EXPECT_EQ(Updater(other_platform.settings()).check().error(),
            "The update feed is invalid: it offers no package for " + std::string(current_platform()));

  FeedPeer silent({"--hang"});
  UpdaterSettings impatient = silent.settings();
  // Only the limit for the feed is shortened, so that the test gets its timeout after 200
  // milliseconds.
  impatient.timeouts.feed = std::chrono::milliseconds(200);
  auto timed_out = Updater(impatient).check();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().starts_with("Failed to fetch the update feed: Operation timed out")) << timed_out.error();

  auto plain = Updater({.endpoints = {"http://updates.example/updater/latest.json"}, .current_version = "1.0.0"}).check();
  EXPECT_EQ(plain.error(),
            "Failed to fetch the update feed: refusing \"http://updates.example/updater/latest.json\": updates are "
            "fetched over https only");
}

// Goes through the whole course twice, without and with the peer's --legacy flag: check for an
// offer, install it by its handle, compare the file, and then account for the messages sent on the
// way.
TEST(Updater, InstallsAVerifiedPackageAndReportsProgress) {
  for (bool legacy : {false, true}) {
    TempDir source;
    std::string package(300000, 'n');
    write_file(source / "package", package);
    std::vector<std::string> args = {"--package", (source / "package").string()};
    if (legacy) args.push_back("--legacy");
    FeedPeer peer(args);
    // Each round has an Updater of its own, so its first offer has the handle 1 that the last
    // error message names.
    Updater updater(peer.settings());
    auto offer = updater.check();
    ASSERT_TRUE(offer) << offer.error();
    UpdaterProgram program;
    std::vector<Json> messages;
    Status installed = updater.download_and_install((*offer)["rid"].get<int64_t>(), program.target,
                                                    [&](Json message) { messages.push_back(std::move(message)); });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(program.target), package);

    // The least possible sequence is Started, one Progress and Finished.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(json_dump(messages.front()), R"({"event":"Started","data":{"contentLength":300000}})");
    EXPECT_EQ(json_dump(messages.back()), R"({"event":"Finished"})");
    size_t received = 0;
    // The bounds leave out the first and the last message. How the download is cut into chunks is
    // not fixed, so only the sum of their lengths is compared with the 300000 bytes of the
    // package.
    for (size_t i = 1; i + 1 < messages.size(); ++i) {
      ASSERT_EQ(messages[i]["event"], "Progress");
      received += messages[i]["data"]["chunkLength"].get<size_t>();
    }
    EXPECT_EQ(received, package.size());
    // An installed offer is used up.
    EXPECT_EQ(updater.download_and_install((*offer)["rid"].get<int64_t>(), program.target, [](Json) {}).error(),
              "There is no pending update with the handle 1.");
  }
}

// Each case gets a valid offer and fails only in download_and_install, whether over the signature,
// the signing key or the package's address. The old program must survive, with nothing beside it.
TEST(Updater, AnUnverifiedPackageLeavesTheProgramAsItWas) {
  struct Case {
    std::vector<std::string> peer_args;
    std::string pubkey;  // empty: the peer's own
    std::string error;
  };
  // Errors are compared as prefixes: the wrong-key message goes on with a key id that the test
  // does not know. As an empty `pubkey` already means the peer's own key, "-" stands for having
  // none.
  const Case cases[] = {
      {{"--signature", "bad"}, "", "The update failed verification: the package's signature does not verify"},
      {{"--signature", "wrong-key"}, "", "The update failed verification: the package was signed with key "},
      {{}, "-", "No update signing key is configured."},
      {{}, base64_encode("not a key file"), "The update signing key is invalid: "},
      {{"--package-url", "http://updates.example/elvora"}, "",
       "Failed to download the update: refusing \"http://updates.example/elvora\""},
  };
  for (const Case& c : cases) {
    FeedPeer peer(c.peer_args);
    UpdaterSettings settings = peer.settings();
    if (c.pubkey == "-") settings.pubkey.clear();
    else if (!c.pubkey.empty()) settings.pubkey = c.pubkey;
    Updater updater(settings);
    // The offer is expected even when the signing key is missing or unreadable; the refusal must
    // come from the install.
    auto offer = updater.check();
    ASSERT_TRUE(offer) << offer.error();
    UpdaterProgram program;
    Status installed = updater.download_and_install((*offer)["rid"].get<int64_t>(), program.target, [](Json) {});
    ASSERT_FALSE(installed) << c.error;
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    EXPECT_EQ(read_file(program.target), "old program");
    // The single entry allowed is the old program itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.dir.path()), {}), 1) << "a staged file was left";
  }
}

TEST(Transport, OnlyHttpsOrPlainHttpToLoopback) {
  // Plain http passes for a loopback address, IPv4 or IPv6, and for localhost, with scheme and
  // host compared without regard to case.
  for (const char* url : {"https://updates.example/x", "http://127.0.0.1:8080/x", "http://[::1]:9/x", "http://localhost/x",
                          "HTTP://LOCALHOST/x"})
    EXPECT_TRUE(check_transport(url)) << url;
  for (const char* url : {"http://updates.example/x", "http://127.0.0.1.example/x", "http://10.0.0.1/x", "ftp://127.0.0.1/x",
                          "file:///etc/passwd", "not an address"})
    EXPECT_FALSE(check_transport(url)) << url;
}
