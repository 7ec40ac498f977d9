/*
 * Builds the application state around a database moved into a shared, lock-guarded holder, and
 * searches the command line for a vsq argument.
 */
#include "main/app_state.h"

#include "core/text.h"

AppState::AppState(Database database, std::optional<std::string> pending_vsq)
    : db(std::make_shared<Guarded<Database>>(std::move(database))), pending_vsq_path(std::move(pending_vsq)) {}

std::optional<std::string> find_vsq_argument(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i)
    if (has_vsq_extension(args[i])) return args[i];
  return std::nullopt;
}
