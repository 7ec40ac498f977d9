#pragma once
// The command path: a request, the typed reading of its arguments, and a command of the table.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call.h"
#include "core/json.h"
#include "core/result.h"

class Host;
struct AppState;


struct CommandRequest {
  std::string name;
  CommandArgs args;
  Responder respond;  // answers once
};

struct CommandContext {
  AppState& state;
  Host& host;
};

// Reads the arguments of one call by key and kind. Every failure is the framework's invalid-argument
// text naming the key and the command. An optional member that is absent or null has no value.
class ArgReader {
 public:
  static constexpr size_t max_name_length = 500;

  ArgReader(std::string_view command, const CommandArgs& args) : command_(command), args_(args) {}

  [[nodiscard]] Result<std::string> text(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::string>> texts(std::string_view key) const;
  // A text that names a file or folder. The system would cut it at a NUL character, after any check of
  // its form had passed, so one holding NUL is refused.
  [[nodiscard]] Result<std::string> path(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_path(std::string_view key) const;
  // A short text that the command stores or hands to a program (a name, a title, a branch name): refused
  // when it holds NUL or is longer than `max_name_length` characters.
  [[nodiscard]] Result<std::string> name(std::string_view key) const;
  [[nodiscard]] Result<bool> boolean(std::string_view key) const;
  [[nodiscard]] Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  [[nodiscard]] Result<double> number(std::string_view key) const;
  [[nodiscard]] Result<int32_t> integer(std::string_view key) const;
  [[nodiscard]] Result<uint64_t> count(std::string_view key) const;
  [[nodiscard]] Result<std::vector<Json>> values(std::string_view key) const;

  // A record: an object read by `read`, whose error text becomes the reason. `type_name` is used when
  // the member is not an object ("struct DiagnosticsSettings").
  template <class T, class F>
  [[nodiscard]] Result<T> record(std::string_view key, std::string_view type_name, F&& read) const {
    const Json* value = TRY(required(key));
    return read_record<T>(key, type_name, *value, read);
  }
  template <class T, class F>
  [[nodiscard]] Result<std::optional<T>> optional_record(std::string_view key, std::string_view type_name,
                                                         F&& read) const {
    const Json* value = TRY(optional(key));
    if (!value) return std::optional<T>();
    return TRY(read_record<T>(key, type_name, *value, read));
  }
  template <class T, class F>
  [[nodiscard]] Result<std::vector<T>> records(std::string_view key, std::string_view type_name, F&& read) const {
    const Json* value = TRY(required(key));
    if (!value->is_array()) return fail(invalid(key, type_reason(*value, "a sequence")));
    std::vector<T> out;
    for (const Json& item : *value) out.push_back(TRY(read_record<T>(key, type_name, item, read)));
    return out;
  }

  [[nodiscard]] std::string_view command() const { return command_; }
  [[nodiscard]] std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  // The member for a required key (an error when absent or null), or for an optional one (null when absent).
  Result<const Json*> required(std::string_view key) const;
  Result<const Json*> optional(std::string_view key) const;
  static std::string type_reason(const Json& found, std::string_view expected);
  Status refuse_nul(std::string_view key, std::string_view value) const;

  template <class T, class F>
  Result<T> read_record(std::string_view key, std::string_view type_name, const Json& value, F& read) const {
    if (!value.is_object()) return fail(invalid(key, type_reason(value, type_name)));
    Result<T> parsed = read(value);
    if (!parsed) return fail(invalid(key, parsed.error()));
    return parsed;
  }

  std::string_view command_;
  const CommandArgs& args_;
};

enum class CommandMode { main_thread, task };

// A body reads its arguments and answers a JSON value (null when it has none) or an error text.
using CommandBody = std::function<Result<Json>(const ArgReader& args, CommandContext& context)>;

struct Command {
  std::string name;
  CommandMode mode;
  CommandBody body;
};

using CommandTable = std::vector<Command>;
