/*
 * Turns the text of an update feed into the offer for one platform. read_feed works from the outer
 * object inwards and stops at the first member that is absent or of the wrong type;
 * parse_update_feed puts a common prefix on that error.
 */
#include "updater/update_feed.h"

#include <fmt/format.h>

#include "core/base64.h"
#include "core/json.h"

namespace updater {
namespace {

Result<std::string> required_text(const Json& object, std::string_view key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fail(fmt::format("{} has no text \"{}\"", where, key));
  return it->get<std::string>();
}

// An absent member and an explicit null both give an empty optional; any other type than text
// fails the whole feed.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(fmt::format("\"{}\" is not a text", key));
  return std::optional<std::string>(it->get<std::string>());
}

Result<UpdateOffer> read_feed(std::string_view text, std::string_view platform) {
  Json feed = TRY(parse_json_strict(text));
  if (!feed.is_object()) return fail("it is not a JSON object");
  UpdateOffer offer;
  offer.version = TRY(required_text(feed, "version", "the feed"));
  offer.parsed_version = TRY(parse_version(offer.version));
  offer.notes = TRY(optional_text(feed, "notes"));
  offer.pub_date = TRY(optional_text(feed, "pub_date"));
  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) return fail("the feed has no object \"platforms\"");
  // Only the entry of the requested platform is examined, so a malformed entry for another one
  // does not spoil the offer.
  auto entry = platforms->find(platform);
  if (entry == platforms->end()) return fail(fmt::format("it offers no package for {}", platform));
  if (!entry->is_object()) return fail(fmt::format("the entry for {} is not an object", platform));
  const std::string where = fmt::format("the entry for {}", platform);
  offer.url = TRY(required_text(*entry, "url", where));
  // Only the base64 layer is removed here. The signature's own format and the package address are
  // checked when the offer is installed.
  auto signature = base64_decode(TRY(required_text(*entry, "signature", where)));
  if (!signature) return fail(fmt::format("the signature for {} is not base64: {}", platform, signature.error()));
  offer.signature = std::move(*signature);
  return offer;
}

}  // namespace

// Chosen when the program is compiled, so a 32-bit x86 build reports "linux-i686" even on a 64-bit
// machine.
std::string_view current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

Result<UpdateOffer> parse_update_feed(std::string_view text, std::string_view platform) {
  return with_prefix(read_feed(text, platform), "The update feed is invalid: ");
}

}  // namespace updater
