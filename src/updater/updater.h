#pragma once
// The program's self-update: the check against the feed, the offers held under their handles, and the
// download, verification and installation of one of them. Both calls block on the network; callers run
// them off the main thread. Safe to call from several threads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "updater/transport.h"
#include "updater/update_feed.h"

namespace updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // feed addresses, tried in order; empty: no update server
  std::string pubkey;                  // base64 of the minisign public-key file
  std::string current_version;
  std::string platform = std::string(current_platform());
  TransportTimeouts timeouts;
};

// Progress messages of a download: {"event": "Started", "data": {"contentLength": n|null}},
// {"event": "Progress", "data": {"chunkLength": n}} and {"event": "Finished"}.
using ProgressSink = std::function<void(Json message)>;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // Null when the feed offers nothing newer than the running version; otherwise
  // {rid, currentVersion, version, date, body}, the offer being held under `rid`.
  [[nodiscard]] Result<Json> check();

  // Downloads the offer held under `rid` beside `target`, verifies it against the configured key and
  // replaces `target` with it.
  [[nodiscard]] Status download_and_install(int64_t rid, const std::filesystem::path& target,
                                            const ProgressSink& progress);

 private:
  UpdaterSettings settings_;
  std::mutex mutex_;
  std::map<int64_t, UpdateOffer> offers_;
  int64_t next_rid_ = 1;
};

}  // namespace updater
