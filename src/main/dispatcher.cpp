/*
 * Finds a command by exact name in a sorted table and runs its body, either at once on the calling
 * thread or later on the worker pool. Both ways go through run_command_body, so an exception from
 * a body becomes an error answer.
 */
#include "main/dispatcher.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/task_pool.h"

Dispatcher::Dispatcher(CommandTable table) : table_(std::move(table)) {
  std::sort(table_.begin(), table_.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  // Sorting has put equal names side by side, so comparing neighbours finds every duplicate.
  for (size_t i = 1; i < table_.size(); ++i)
    if (table_[i - 1].name == table_[i].name) throw std::logic_error("duplicate command " + table_[i].name);
}

const Command* Dispatcher::find(std::string_view name) const {
  auto it = std::lower_bound(table_.begin(), table_.end(), name,
                             [](const Command& c, std::string_view n) { return c.name < n; });
  // lower_bound gives the first name not less than the one sought, which may be a different, later
  // name.
  if (it == table_.end() || it->name != name) return nullptr;
  return &*it;
}

Result<Json> detail::run_command_body(const Command& command, const CommandArgs& args, CommandContext& context) {
  try {
    ArgReader reader(command.name, args);
    return command.body(reader, context);
  } catch (const std::exception& ex) {
    report_uncaught("command " + command.name, std::current_exception());
    return fail(std::string("Command ") + command.name + " failed: " + ex.what());
  } catch (...) {
    report_uncaught("command " + command.name, std::current_exception());
    return fail("Command " + command.name + " failed");
  }
}

bool Dispatcher::dispatch(CommandRequest&& request, CommandContext context) const {
  // A task keeps this pointer, so the Dispatcher must outlive its tasks and the table must not
  // change after construction.
  const Command* command = find(request.name);
  if (!command) return false;
  if (command->mode == CommandMode::main_thread) {
    request.respond(detail::run_command_body(*command, request.args, context));
    return true;
  }
  // Each command in a lane of its own: slow calls of one command never hold up the calls of another.
  worker_pool().spawn(command->name, [command, request = std::move(request), context]() mutable {
    request.respond(detail::run_command_body(*command, request.args, context));
  });
  return true;
}
