#pragma once
// The application-data folders. `$LOCALDATA` is $XDG_DATA_HOME (or ~/.local/share); when neither can be
// named, "." stands in. Every caller asks anew, so tests can point XDG_DATA_HOME elsewhere.
#include <filesystem>

namespace paths {

// `$LOCALDATA/elvora`: ideas.db, attachments, paste-temp, diagnostics-settings.json.
[[nodiscard]] std::filesystem::path elvora_data_dir();
// `$LOCALDATA/com.elvora.elvora`: webview-pdfs, webview-profiles, workbench-avatar, logs.
[[nodiscard]] std::filesystem::path app_local_data_dir();

}  // namespace paths
