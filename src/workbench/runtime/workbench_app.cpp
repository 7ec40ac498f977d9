/*
 * Assembles the program's runtime settings and the tracker for its threads. Timings and the stall
 * log's size limit are not set here, so they keep the defaults of their structs.
 */
#include "workbench/runtime/workbench_app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <thread>

#include "core/paths.h"

std::vector<std::string> trusted_auth_domains_setting() {
  // A variable that is set but empty counts as unset. Empty entries are dropped, so "a.com,,b.com"
  // gives two domains.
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

std::shared_ptr<ThreadTracker> make_workbench_threads() {
  return std::make_shared<ThreadTracker>([](const std::string& name, std::exception_ptr error) {
    try {
      // Rethrowing is how the stored exception's type and message are reached; both handlers keep
      // it from leaving the reporter.
      std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "[workbench] thread %s failed: %s\n", name.c_str(), failure.what());
    } catch (...) {
      std::fprintf(stderr, "[workbench] thread %s failed\n", name.c_str());
    }
  });
}
