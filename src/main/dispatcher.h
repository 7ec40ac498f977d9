#pragma once
// The one place where a command name becomes code. Names match exactly; arguments are read only after
// the name has matched.
#include <string_view>
#include <vector>

#include "main/command.h"

class Dispatcher {
 public:
  explicit Dispatcher(CommandTable table);

  // Hands the request to its command and returns true: a main-thread command has answered when this
  // returns, a task answers later from the worker pool. Returns false, without answering, for a name
  // that no command has. Tasks start in the order dispatched, each command in a lane of its own: its
  // calls run at most the pool's thread count at a time, and no call waits for another command's.
  bool dispatch(CommandRequest&& request, CommandContext context) const;

  [[nodiscard]] const Command* find(std::string_view name) const;
  [[nodiscard]] const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;  // sorted by name
};

// For the tests of dispatcher.cpp only.
namespace detail {

// Runs a body under a top-level catch, so an exception becomes an error answer instead of a crash.
[[nodiscard]] Result<Json> run_command_body(const Command& command, const CommandArgs& args, CommandContext& context);

}  // namespace detail
