#pragma once
// The runtime's handle on the application: the host, the database and the Workbench parts of the
// application state, the settings (every limit and tick injectable) and the tracker of its threads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "codex/thread_counter.h"
#include "core/guarded.h"
#include "platform/host.h"
#include "storage/sqlite.h"
#include "workbench/runtime/codex_account_status.h"
#include "workbench/runtime/runtime_maps.h"
#include "codex/app_server_command.h"

using std::chrono::milliseconds;

struct RuntimeTimings {
  milliseconds request_timeout{45000};   // a request's wait for its reply
  milliseconds stop_wait{10000};         // a stopped server's end
  milliseconds stop_poll{100};
  milliseconds exit_watch_tick{500};
  milliseconds flush_tick{100};
  milliseconds text_flush_interval{150};
  milliseconds persist_interval{2000};
  milliseconds output_flush_interval{200};
  milliseconds watchdog_tick{500};
  milliseconds stall_after{12000};        // the stalled notice and the still-running note
  milliseconds silence_limit{45000};      // no output at all: the run fails
  milliseconds after_item_limit{60000};   // no visible progress since the last completed item
  milliseconds reaper_tick{60000};
  milliseconds idle_limit{600000};
};

struct RuntimeSettings {
  RuntimeTimings timings;
  CodexInstall codex;
  // The sign-in address must lie on one of these domains or below one.
  std::vector<std::string> trusted_auth_domains;
  // Where "workbench-stalls.log" goes.
  std::filesystem::path stall_log_dir;
  uint64_t stall_log_limit_bytes = 4u << 20;  // then the file moves to ".1" and a new one starts
};

// "ELVORA_CODEX_AUTH_DOMAINS" (comma-separated) or the sign-in service's two domains.
[[nodiscard]] std::vector<std::string> trusted_auth_domains_setting();
// The program's settings: its Codex install, those domains and the "logs" folder of its data folder.
[[nodiscard]] RuntimeSettings program_runtime_settings();

// The runtime's threads, detached and counted; an exception that escapes one is reported on stderr.
using ThreadTracker = codex::ThreadCounter;
[[nodiscard]] std::shared_ptr<ThreadTracker> make_workbench_threads();

struct WorkbenchApp {
  Host& host;
  std::shared_ptr<Guarded<Database>> db;
  Guarded<WorkbenchSessionMap>& sessions;
  Guarded<QueuedRunMap>& queued_runs;
  Guarded<RunIndexMap>& run_index;
  Guarded<CodexAccountStatus>& codex_account;
  Guarded<std::shared_ptr<WorkbenchLoginSession>>& codex_login;
  RuntimeSettings settings;
  std::shared_ptr<ThreadTracker> threads = make_workbench_threads();
};
