#pragma once
// What Workmate's Codex client keeps between commands: the running server of each chat and the chats whose
// turn is being started. The application state holds one and hands it to the functions here.
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/guarded.h"

struct WorkmateSession;

struct WorkmateCodexState {
  Guarded<std::unordered_map<std::string, std::shared_ptr<WorkmateSession>>> sessions;
  // Chats whose Codex turn is being started; a second start of one of them is refused meanwhile.
  Guarded<std::unordered_set<std::string>> starting;
};
