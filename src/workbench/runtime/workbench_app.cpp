#include "workbench/runtime/workbench_app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <thread>

#include "core/paths.h"

std::vector<std::string> trusted_auth_domains_setting() {
  if (const char* value = std::getenv("ELVORA_CODEX_AUTH_DOMAINS"); value && *value) {
    std::vector<std::string> out;
    std::stringstream list(value);
    for (std::string item; std::getline(list, item, ',');)
      if (!item.empty()) out.push_back(item);
    return out;
  }
  return {"chatgpt.com", "openai.com"};
}

RuntimeSettings program_runtime_settings() {
  RuntimeSettings settings;
  settings.codex = program_codex_install();
  settings.trusted_auth_domains = trusted_auth_domains_setting();
  settings.stall_log_dir = paths::app_local_data_dir() / "logs";
  return settings;
}

void ThreadTracker::spawn(std::string name, std::function<void()> body) {
  {
    std::lock_guard held(mutex_);
    ++live_;
    names_.insert(name);
  }
  std::thread([self = shared_from_this(), name = std::move(name), body = std::move(body)]() mutable {
    try {
      body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "[workbench] thread %s failed: %s\n", name.c_str(), error.what());
    } catch (...) {
      std::fprintf(stderr, "[workbench] thread %s failed\n", name.c_str());
    }
    body = nullptr;  // let go of what the body holds before the thread counts as ended
    std::lock_guard held(self->mutex_);
    self->names_.erase(self->names_.find(name));
    if (--self->live_ == 0) self->idle_.notify_all();
  }).detach();
}

bool ThreadTracker::wait_idle(milliseconds limit) {
  std::unique_lock held(mutex_);
  return idle_.wait_for(held, limit, [this] { return live_ == 0; });
}

std::vector<std::string> ThreadTracker::live_names() {
  std::lock_guard held(mutex_);
  return {names_.begin(), names_.end()};
}

size_t ThreadTracker::live() {
  std::lock_guard held(mutex_);
  return live_;
}
