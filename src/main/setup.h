#pragma once
// The setup hook: tray menu, the capture shortcut of the settings, and the start-up clean-ups of stale
// print PDFs and pasted files.
#include <cstdint>
#include <functional>

#include "core/result.h"

struct AppState;
class Host;

// Removes pasted files older than the age in seconds; answers how many went.
using PasteTempCleanup = std::function<Result<uint64_t>(uint64_t max_age_secs)>;

[[nodiscard]] Status setup_app(AppState& state, Host& host, PasteTempCleanup cleanup);

// For the tests of setup.cpp only.
namespace detail {

void handle_tray_menu_event(AppState& state, Host& host, const std::string& id);
// The body of the start-up clean-up thread.
void startup_paste_temp_cleanup(const PasteTempCleanup& cleanup);

}  // namespace detail
