// Against the pinned Codex CLI: a Workmate turn starts on the real server, and every method and member
// this client sends or reads (and the fake server's scripts play) is found in the protocol schema the CLI
// prints. Skipped, with the reason, when the CLI is not installed.
#include <gtest/gtest.h>

#include <fstream>

#include "codex_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives the install only if codex_app_server_command can build a command from it; the probe folder
// serves that question alone. Both tests skip on an empty result, so a machine without the CLI
// does not fail.
std::optional<CodexInstall> pinned_cli() {
  CodexInstall install{std::nullopt, program_codex_install().development_dir};
  TempDir probe;
  if (!install.development_dir || !codex_app_server_command(install, probe.path())) return std::nullopt;
  return install;
}

// A home of its own whose model service is a closed loopback port, so nothing leaves the machine.
class PinnedCodex : public CodexTest {
 protected:
  // The members are built in the order they are declared, so home_dir_ already has its path when
  // codex_home_ reads it. The address is given twice, in the environment and in config.toml; both
  // have to name the loopback port, or a turn could reach a real model service.
  PinnedCodex() : codex_home_("CODEX_HOME", home_dir_.path().string()), base_url_("OPENAI_BASE_URL", loopback) {
    std::ofstream(home_dir_ / "config.toml") << "openai_base_url = \"" << loopback << "\"\n";
  }
  static constexpr const char* loopback = "http://127.0.0.1:9/v1";
  // Has to stay declared above the two ScopedEnv members: codex_home_ takes its path, and members
  // are destroyed from last to first, so the folder outlives the setting that names it.
  TempDir home_dir_;
  ScopedEnv codex_home_;
  ScopedEnv base_url_;
};

TEST_F(PinnedCodex, ATurnStartsOnTheRealServerInTheSessionsFolder) {
  auto install = pinned_cli();
  if (!install) GTEST_SKIP() << "the pinned Codex CLI is not installed (scripts/setup.sh installs it)";
  WorkmateCodexRuntime runtime{[install](const fs::path& folder) { return codex_app_server_command(*install, folder); },
                               paths::app_local_data_dir() / "workmate-codex", limits_};
  WorkmateTurnRequest request = turn();
  request.tools = {{"canvas_read", "Reads the canvas.", Json::parse(R"({"type":"object","properties":{}})")}};
  ASSERT_TRUE(start_workmate_turn(state_, host_, runtime, request));
  ASSERT_TRUE(wait_codex_event("thread_started"));
  SharedWorkmateSession live = session();
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(live->thread_id.lock().value()->value_or("").empty());
  EXPECT_TRUE(live->folder.string().starts_with((paths::app_local_data_dir() / "workmate-codex").string()));
}

// A small reader of the schema bundle: $ref, allOf, anyOf and oneOf are followed.
class ProtocolSchema {
 public:
  explicit ProtocolSchema(SortedJson root) : root_(std::move(root)) {}

  // The params schema of a method in one of the unions "ClientRequest", "ClientNotification",
  // "ServerRequest" or "ServerNotification"; null when the method is not there.
  const SortedJson* params_of(const char* union_name, const std::string& method) const {
    // Const operator[] of the JSON library does not add a missing key, so the union has to be in
    // the schema, and each variant needs properties with a method entry. A variant whose method
    // has no enum is passed over.
    for (const SortedJson& variant : root_["definitions"][union_name]["oneOf"]) {
      const SortedJson& properties = variant["properties"];
      if (!properties["method"].contains("enum")) continue;
      // A method that is there but takes no params gives the empty schema, not null, so the caller
      // can tell it from a method that is not there.
      for (const SortedJson& name : properties["method"]["enum"])
        if (name == method) return properties.contains("params") ? &properties["params"] : &empty_;
    }
    return nullptr;
  }
  // The path is read as a JSON pointer, so a slash goes one level down: v2/ThreadStartResponse is
  // looked up as definitions, then v2, then ThreadStartResponse. The contains test comes first
  // because the lookup needs an entry that exists.
  const SortedJson* definition(const std::string& path) const {
    auto pointer = SortedJson::json_pointer("/definitions/" + path);
    return root_.contains(pointer) ? &root_[pointer] : nullptr;
  }
  // The schemas of the value at a dotted member path ("[]" steps into array items).
  std::vector<const SortedJson*> at(const SortedJson& schema, const std::string& path) const {
    // Holds the schemas reached so far. For dynamicTools.[].name the steps are dynamicTools, []
    // and name; each step replaces the set by what its schemas offer under that step. An empty set
    // at the end means that the member is not in the schema.
    std::vector<const SortedJson*> current{&schema};
    std::stringstream steps(path);
    for (std::string step; std::getline(steps, step, '.');) {
      std::vector<const SortedJson*> next;
      for (const SortedJson* s : current)
        for (const SortedJson* alt : alternatives(*s)) {
          if (step == "[]" && alt->contains("items")) next.push_back(&(*alt)["items"]);
          if (alt->contains("properties") && (*alt)["properties"].contains(step)) next.push_back(&(*alt)["properties"][step]);
          // An object open to any member counts as having this one, but nothing is known of what
          // lies in it: the empty schema has no properties, so a further step finds nothing. Only
          // a plain true counts; a schema given for the extra members is not followed.
          if (alt->value("additionalProperties", SortedJson()) == true) next.push_back(&empty_);
        }
      current = std::move(next);
    }
    return current;
  }
  // One accepting alternative is enough, also among the parts of an allOf. An empty list, or the
  // empty schema alone, accepts nothing, so a value passes only where the schema says something
  // about it.
  bool allows(const std::vector<const SortedJson*>& schemas, const SortedJson& value) const {
    for (const SortedJson* s : schemas)
      for (const SortedJson* alt : alternatives(*s)) {
        if (alt->contains("const") && (*alt)["const"] == value) return true;
        if (alt->contains("enum"))
          for (const SortedJson& option : (*alt)["enum"])
            if (option == value) return true;
        // A free text of the server's (a service tier) takes any text.
        if (value.is_string() && !alt->contains("enum") && !alt->contains("const") && alt->contains("type")) {
          const SortedJson& type = (*alt)["type"];
          if (type == "string" || (type.is_array() && std::find(type.begin(), type.end(), "string") != type.end()))
            return true;
        }
      }
    return false;
  }

 private:
  std::vector<const SortedJson*> alternatives(const SortedJson& schema) const {
    std::vector<const SortedJson*> out;
    collect(schema, out, 0);
    return out;
  }
  // Adds the schema itself and then, depth first, what it refers to or is composed of. The depth
  // limit ends definitions that refer to themselves; depths 0 to 16 are taken. A schema that is
  // not an object, such as a bare true, is left out.
  void collect(const SortedJson& schema, std::vector<const SortedJson*>& out, int depth) const {
    if (!schema.is_object() || depth > 16) return;
    out.push_back(&schema);
    // A reference such as #/definitions/X loses its first character and is then the JSON pointer
    // /definitions/X from the root. It has to name an entry that exists.
    if (schema.contains("$ref"))
      collect(root_[SortedJson::json_pointer(schema["$ref"].get<std::string>().substr(1))], out, depth + 1);
    for (const char* key : {"allOf", "anyOf", "oneOf"})
      if (schema.contains(key))
        for (const SortedJson& part : schema[key]) collect(part, out, depth + 1);
  }

  // The pointers handed out lead into this value or into empty_, so they hold only as long as this
  // object is neither moved nor destroyed.
  SortedJson root_;
  SortedJson empty_ = SortedJson::object();
};

std::optional<SortedJson> printed_schema(const CodexInstall& install) {
  TempDir out;
  auto spec = codex_app_server_command(install, out.path());
  if (!spec) return std::nullopt;
  ProcessSpec process{*spec, std::chrono::seconds(120)};
  // Takes the place of the arguments for running the server; the rest of the spec is kept, so the
  // schema comes from the same program that the turn test runs.
  process.child.args = {"app-server", "generate-json-schema", "--experimental", "--out", out.path().string()};
  process.child.pipe_stdin = false;
  auto ran = run_process(process);
  if (!ran || ran->exit_code != 0) return std::nullopt;
  std::ifstream in(out.path() / "codex_app_server_protocol.schemas.json");
  // With exceptions off, a missing or broken file gives a discarded value, which is not an object;
  // the is_object() check in the test turns that into a failure.
  return SortedJson::parse(in, nullptr, false);
}

TEST_F(PinnedCodex, EveryMethodAndMemberWeUseIsInThePrintedSchema) {
  auto install = pinned_cli();
  if (!install) GTEST_SKIP() << "the pinned Codex CLI is not installed (scripts/setup.sh installs it)";
  auto printed = printed_schema(*install);
  ASSERT_TRUE(printed && printed->is_object()) << "generate-json-schema printed nothing usable";
  ProtocolSchema schema(std::move(*printed));

  struct Use {
    const char* where;  // a method union, or "" for a definition named by `name`
    std::string name;
    std::vector<std::string> members;
    std::vector<std::pair<std::string, SortedJson>> values;  // member path and a value we send or read
  };
  const std::vector<Use> uses = {
      {"ClientRequest", "initialize", {"capabilities.experimentalApi", "clientInfo.name", "clientInfo.title", "clientInfo.version"}, {}},
      {"ClientNotification", "initialized", {}, {}},
      {"ClientRequest", "thread/start",
       {"cwd", "approvalPolicy", "sandbox", "personality", "model", "serviceTier", "config", "config.model_reasoning_effort",
        "dynamicTools.[].name", "dynamicTools.[].description", "dynamicTools.[].inputSchema", "ephemeral"},
       {{"approvalPolicy", "untrusted"}, {"sandbox", "read-only"}, {"personality", "pragmatic"}, {"serviceTier", "fast"}}},
      {"ClientRequest", "turn/start",
       {"threadId", "input", "input.[].type", "input.[].text", "approvalPolicy", "cwd", "model", "serviceTier", "effort", "summary"},
       {{"approvalPolicy", "untrusted"}, {"effort", "medium"}, {"summary", "auto"}, {"input.[].type", "text"}}},
      {"ClientRequest", "turn/interrupt", {"threadId", "turnId"}, {}},
      {"", "v2/ThreadStartResponse", {"thread.id"}, {}},
      {"", "v2/TurnStartResponse", {"turn.id"}, {}},
      {"ServerNotification", "error", {"error.message"}, {}},
      {"ServerNotification", "thread/started", {"thread.id"}, {}},
      {"ServerNotification", "turn/started", {"turn.id"}, {}},
      {"ServerNotification", "turn/completed", {"turn.id", "turn.status"}, {}},
      {"ServerNotification", "item/started", {"item.type", "item.tool"}, {{"item.type", "dynamicToolCall"}}},
      {"ServerNotification", "item/completed", {"item.type", "item.tool"}, {{"item.type", "dynamicToolCall"}}},
      {"ServerNotification", "item/agentMessage/delta", {"delta"}, {}},
      // "item/reasoningText/delta" and "item/reasoningSummaryText/delta" are read for older servers.
      {"ServerNotification", "item/reasoning/textDelta", {"delta"}, {}},
      {"ServerNotification", "item/reasoning/summaryTextDelta", {"delta"}, {}},
      {"ServerNotification", "item/reasoning/summaryPartAdded", {}, {}},
      {"ServerRequest", "item/tool/call", {"callId", "tool", "arguments"}, {}},
      {"", "DynamicToolCallResponse", {"contentItems.[].type", "contentItems.[].text", "success"},
       {{"contentItems.[].type", "inputText"}}},
      {"ServerRequest", "item/commandExecution/requestApproval", {}, {}},
      {"", "CommandExecutionRequestApprovalResponse", {"decision"}, {{"decision", "decline"}}},
      {"ServerRequest", "item/fileChange/requestApproval", {}, {}},
      {"", "FileChangeRequestApprovalResponse", {"decision"}, {{"decision", "decline"}}},
      {"ServerRequest", "item/permissions/requestApproval", {}, {}},
      {"", "PermissionsRequestApprovalResponse", {"permissions", "scope"}, {{"scope", "turn"}}},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.name);
    const SortedJson* root = *use.where ? schema.params_of(use.where, use.name) : schema.definition(use.name);
    // Ends the test, since root is dereferenced below. A missing member or value is only noted and
    // the loop goes on, so one run can list several of them.
    ASSERT_NE(root, nullptr) << "not in the schema";
    for (const std::string& member : use.members) EXPECT_FALSE(schema.at(*root, member).empty()) << member;
    for (const auto& [member, value] : use.values) {
      EXPECT_TRUE(schema.allows(schema.at(*root, member), value)) << member << " = " << value.dump();
    }
  }
}

}  // namespace
