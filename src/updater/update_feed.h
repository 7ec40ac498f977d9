#pragma once
// The update feed, a JSON document at "<server>/updater/latest.json":
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
// "notes" and "pub_date" are optional; the package for a platform is the new executable.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "updater/semver.h"

namespace updater {

struct UpdateOffer {
  std::string version;
  Version parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the signature file's text
};

// "linux-" and the machine this program was built for, e.g. "linux-x86_64".
[[nodiscard]] std::string_view current_platform();

[[nodiscard]] Result<UpdateOffer> parse_update_feed(std::string_view text, std::string_view platform);

}  // namespace updater
