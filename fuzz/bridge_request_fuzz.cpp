// The bridge request reader: every text a page posts. A request carries a safe integer id and a command
// name; a refusal carries the framework's text; both answers are JSON that the page can read back.
#include <variant>

#include "fuzz_support.h"
#include "platform/gtk/bridge_protocol.h"

using namespace gtk_host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzStaging staging;
  auto parsed = parse_bridge_request(as_text(data, size));
  std::string reply;
  if (auto* request = std::get_if<BridgeRequest>(&parsed)) {
    fuzz_expect(request->id.is_number_integer(), "a request's id is an integer");
    fuzz_expect(!request->cmd.empty(), "a request names its command");
    reply = reply_text(request->id, Json("ok"));
  } else {
    auto& rejection = std::get<BridgeRejection>(parsed);
    fuzz_expect(rejection.error.starts_with("Invalid bridge request: "), "a refusal has the framework's text");
    fuzz_expect(rejection.id.is_null() || rejection.id.is_number_integer(), "a refusal's id is null or an integer");
    reply = reply_text(rejection.id, fail(rejection.error));
  }
  fuzz_expect(parse_json_strict(reply).has_value(), "the reply is strict JSON");
  staging.check([](const std::filesystem::path&) { return false; });
  return 0;
}
