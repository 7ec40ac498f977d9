#pragma once
// One call from a page: its arguments and the one-shot way back.
#include <functional>

#include "core/json.h"
#include "core/result.h"

// A call's arguments: normally a JSON value (an object of camelCase members), or raw bytes.
struct CommandArgs {
  Json json = Json::object();
  bool raw_bytes = false;
};

// Answers a call once, from any thread.
using Responder = std::function<void(Result<Json>)>;
