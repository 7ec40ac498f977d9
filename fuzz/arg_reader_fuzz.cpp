// The argument reader: every kind read under every key of an arbitrary JSON object. Refusals are texts
// that reach the page as JSON; paths and names never hold NUL; integers stay in their range.
#include <string>

#include "fuzz_support.h"
#include "main/command.h"

namespace {

struct Probe {
  std::string text;
  int depth = 0;
};

Result<Probe> read_probe(const Json& value) {
  Probe probe;
  if (auto it = value.find("text"); it != value.end()) {
    if (!it->is_string()) return fail("text is not a string");
    probe.text = it->get<std::string>();
  }
  return probe;
}

void expect_sendable(const std::string& error) {
  fuzz_expect(!json_dump(Json(error)).empty(), "an error text can be sent");
}

template <class T>
void settle(const Result<T>& result) {
  if (!result) expect_sendable(result.error());
}

void read_everything(const ArgReader& args, std::string_view key) {
  settle(args.text(key));
  settle(args.optional_text(key));
  settle(args.texts(key));
  if (auto path = args.path(key)) fuzz_expect(path->find('\0') == std::string::npos, "a path holds no NUL");
  else expect_sendable(path.error());
  if (auto path = args.optional_path(key); path && *path) fuzz_expect((*path)->find('\0') == std::string::npos, "a path holds no NUL");
  if (auto name = args.name(key)) fuzz_expect(name->find('\0') == std::string::npos, "a name holds no NUL");
  else expect_sendable(name.error());
  settle(args.boolean(key));
  settle(args.optional_boolean(key));
  settle(args.number(key));
  settle(args.integer(key));
  settle(args.count(key));
  settle(args.values(key));
  settle(args.record<Probe>(key, "struct Probe", read_probe));
  settle(args.optional_record<Probe>(key, "struct Probe", read_probe));
  settle(args.records<Probe>(key, "struct Probe", read_probe));
  settle(args.optional_any<Probe>(key, read_probe));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzStaging staging;
  // The first byte says whether the call came as raw bytes; the rest is the arguments' JSON text.
  if (size == 0) return 0;
  bool raw = data[0] & 1;
  auto parsed = parse_json_strict(as_text(data + 1, size - 1));
  if (!parsed) return 0;
  CommandArgs args{raw ? Json::object() : *parsed, raw};
  ArgReader reader("fuzz_command", args);
  read_everything(reader, "missing");
  if (parsed->is_object())
    for (const auto& [key, value] : parsed->items()) read_everything(reader, key);
  staging.check([](const std::filesystem::path&) { return false; });
  return 0;
}
