#pragma once
// Close requests of the app windows and a second start of the program.
#include <string>
#include <string_view>
#include <vector>

struct AppState;
class Host;

// Handles a close request of the window `label`; answers true when the close is cancelled.
bool handle_close_requested(AppState& state, Host& host, std::string_view label);

// Handles a page's request to hide its window `label` (the window's own Close button): with no tray host
// the main window's close quits as the tray's Quit does; answers true when the hide is taken over.
bool handle_hide_requested(AppState& state, Host& host, std::string_view label);

// The running instance's side of a second start: a ".vsq" argument, resolved against the second start's
// working folder, goes out as "open-vsq-file"; then the main window is shown.
void on_second_instance(Host& host, const std::vector<std::string>& args, const std::string& cwd);

// A ".vsq" argument as an absolute path: relative ones are resolved against `cwd`.
[[nodiscard]] std::string resolve_against(const std::string& path, const std::string& cwd);
