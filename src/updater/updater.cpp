/*
 * Compares the feed's version with the running one, holds newer offers under numeric handles, and
 * installs an offer by its handle. check stores the offer that download_and_install later looks
 * up, so a handle is good only after a check that returned one. The mutex covers the offers and
 * the handle counter, and is not held during network transfers.
 */
#include "updater/updater.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base64.h"
#include "updater/installer.h"
#include "updater/minisign.h"

namespace {

// 1 MiB, or 1048576 bytes.
constexpr size_t max_feed_bytes = 1 << 20;

}  // namespace

namespace updater {
namespace {

// Only a failed fetch moves on to the next endpoint. The first text received decides, even when it
// does not parse; if no endpoint answers, the last error is reported.
Result<UpdateOffer> fetch_offer(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return fail("No update server is configured.");
  std::string last_error;
  for (const std::string& endpoint : settings.endpoints) {
    auto text = fetch_text(endpoint, settings.timeouts, max_feed_bytes);
    if (!text) {
      last_error = fmt::format("Failed to fetch the update feed: {}", text.error());
      continue;
    }
    return parse_update_feed(*text, settings.platform);
  }
  return fail(last_error);
}

Result<MinisignKey> configured_key(const std::string& pubkey) {
  if (pubkey.empty()) return fail("No update signing key is configured.");
  auto file = base64_decode(pubkey);
  if (!file) return fail(fmt::format("The update signing key is invalid: {}", file.error()));
  return with_prefix(parse_minisign_key(*file), "The update signing key is invalid: ");
}

// write may take fewer bytes than asked or be interrupted by a signal, so it is repeated from
// where it stopped until nothing is left.
Status write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("cannot write the download: {}", std::strerror(errno)));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

Result<Json> Updater::check() {
  UpdateOffer offer = TRY(fetch_offer(settings_));
  Version current = TRY(parse_version(settings_.current_version));
  // An equal version counts as nothing new, and so does a pre-release of the running one:
  // 1.2.0-rc.1 offered to 1.2.0 gives null.
  if (compare_versions(offer.parsed_version, current) <= 0) return Json(nullptr);
  // Built while the offer is still whole, since it is moved into the map below. The 0 is replaced
  // once a handle has been drawn.
  Json description = {{"rid", 0},
                      {"currentVersion", settings_.current_version},
                      {"version", offer.version},
                      {"date", or_null(offer.pub_date)},
                      {"body", or_null(offer.notes)}};
  std::lock_guard lock(mutex_);
  int64_t rid = next_rid_++;
  description["rid"] = rid;
  offers_.emplace(rid, std::move(offer));
  return description;
}

Status Updater::download_and_install(int64_t rid, const std::filesystem::path& target, const ProgressSink& progress) {
  UpdateOffer offer;
  {
    std::lock_guard lock(mutex_);
    auto found = offers_.find(rid);
    if (found == offers_.end()) return fail(fmt::format("There is no pending update with the handle {}.", rid));
    // Copied so that the lock can be released before the download, leaving other calls free to use
    // the map meanwhile.
    offer = found->second;
  }
  // The key and the signature are parsed first, so a bad one fails before any transfer.
  MinisignKey key = TRY(configured_key(settings_.pubkey));
  MinisignSignature signature =
      TRY(with_prefix(parse_minisign_signature(offer.signature), "The update's signature is invalid: "));
  // Refused before anything is downloaded: a feed may name any address.
  TRY(with_prefix(check_transport(offer.url), "Failed to download the update: "));

  // A step's failure is reported as is; the installer's own failures get the install prefix.
  std::optional<std::string> step_error;
  auto noted = [&](Status status) -> Status {
    if (!status) step_error = status.error();
    return status;
  };
  PackageSteps steps;
  steps.write = [&](int fd) -> Status {
    DownloadSink sink;
    sink.started = [&](std::optional<uint64_t> length) {
      progress({{"event", "Started"}, {"data", {{"contentLength", or_null(length)}}}});
    };
    sink.chunk = [&](const char* data, size_t size) -> Status {
      TRY(write_all(fd, data, size));
      progress({{"event", "Progress"}, {"data", {{"chunkLength", size}}}});
      return {};
    };
    TRY(noted(with_prefix(download(offer.url, settings_.timeouts, sink), "Failed to download the update: ")));
    // Marks the end of the transfer, not of the update: verification has its own step and can
    // still fail.
    progress({{"event", "Finished"}});
    return {};
  };
  steps.verify = [&](int fd) -> Status {
    return noted(with_prefix(verify_minisign(key, signature, fd), "The update failed verification: "));
  };
  if (Status installed = install_package(target, steps); !installed)
    return fail(step_error ? *step_error : "Failed to install the update: " + installed.error());
  // Reached only after a successful installation; after a failure the offer stays and the same
  // handle can be tried again.
  std::lock_guard lock(mutex_);
  offers_.erase(rid);
  return {};
}

}  // namespace updater
