// The tiles' URL and address parser: what a page or the front end gives as an address. A parsed URL
// writes a text that parses to itself; the navigation check never resolves a name here (the resolver is
// injected) and refuses what is not http(s).
#include "browser/navigation_policy.h"
#include "core/network_address.h"
#include "browser/web_url.h"
#include "fuzz_support.h"

namespace {

const NavigationCheck& offline_check() {
  static const NavigationCheck check{
      [](const std::string&, uint16_t) -> Result<std::vector<IpAddress>> { return std::vector<IpAddress>{Ipv4Address{93, 184, 216, 34}}; },
      is_local_or_private, std::chrono::milliseconds(1000)};
  return check;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzStaging staging;
  std::string_view text = as_text(data, size);
  if (auto url = parse_web_url(text)) {
    std::string written = url->serialize();
    auto again = parse_web_url(written);
    fuzz_expect(again.has_value(), "a written URL parses");
    fuzz_expect(again->serialize() == written, "a written URL parses to itself");
    (void)is_local_network_host(url->host);
    auto checked = check_navigation_url(*url, false, offline_check());
    if (checked) fuzz_expect(url->scheme == "http" || url->scheme == "https", "only http(s) passes");
  }
  if (auto address = parse_ip_literal(text)) (void)is_local_or_private(*address);
  (void)is_local_network_host(text);
  (void)prepare_host_for_lookup(text);
  staging.check([](const std::filesystem::path&) { return false; });
  return 0;
}
