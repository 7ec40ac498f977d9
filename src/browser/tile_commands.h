#pragma once
// The bodies of the browser-tile commands, after their arguments have been read. Each checks the label
// first, then its own arguments, then looks the web view up ("Webview not found"), then acts.
#include <optional>
#include <string>
#include <vector>

#include "browser/capture_options.h"
#include "browser/site_lock.h"
#include "browser/tile_context.h"
#include "core/json.h"

inline constexpr const char* webview_not_found_text = "Webview not found";

struct CreateTileRequest {
  std::string label;
  std::string url;
  double x = 0, y = 0, width = 0, height = 0;
  std::optional<BrowserSiteLockSettings> site_lock;
  std::optional<std::string> initialization_script;
  std::optional<std::string> initialization_script_for_all_frames;
  std::optional<bool> allow_local;
  std::optional<std::string> profile_mode;
  std::optional<std::string> profile_id;
};

namespace tiles {

[[nodiscard]] Status create(BrowserContext& context, const CreateTileRequest& request);
[[nodiscard]] Status navigate(BrowserContext& context, const std::string& label, const std::string& url,
                              std::optional<bool> allow_local);
[[nodiscard]] Result<std::string> get_url(BrowserContext& context, const std::string& label);
[[nodiscard]] Status run_script(BrowserContext& context, const std::string& label, const std::string& script);
[[nodiscard]] Status destroy(BrowserContext& context, const std::string& label);
[[nodiscard]] Status delete_profile(BrowserContext& context, const std::string& profile_id);

[[nodiscard]] Result<std::string> eval_with_result(BrowserContext& context, const std::string& label, const std::string& js);
// The command's gate (the capture window's focus call, the tile label, the method list), then the call.
[[nodiscard]] Result<std::string> cdp_call(BrowserContext& context, const std::string& label, const std::string& method,
                                           const std::string& params);
// The call without a gate.
[[nodiscard]] Result<std::string> call_webview_cdp(BrowserContext& context, const std::string& label,
                                                   const std::string& method, const std::string& params);
[[nodiscard]] Result<std::string> capture_screenshot(BrowserContext& context, const std::string& label,
                                                     const std::optional<BrowserCaptureClip>& clip, bool beyond_viewport);
[[nodiscard]] Result<std::string> capture_preview(BrowserContext& context, const std::string& label,
                                                  const std::optional<BrowserCapturePreviewOptions>& options);
[[nodiscard]] Result<Json> select_and_upload_file(BrowserContext& context, const std::string& label,
                                                  const std::string& selector, bool multiple);

[[nodiscard]] Status register_accelerator_keys(BrowserContext& context, const std::string& label);
enum class Panel { find, downloads };
[[nodiscard]] Status show_panel(BrowserContext& context, const std::string& label, Panel panel);
[[nodiscard]] Status open_devtools(const std::string& label);
[[nodiscard]] Result<Json> list_permissions(BrowserContext& context, const std::string& label);
[[nodiscard]] Status set_permission(BrowserContext& context, const std::string& label, const std::string& kind,
                                    const std::string& origin, const std::string& state);
[[nodiscard]] Status clear_data(BrowserContext& context, const std::string& label);
[[nodiscard]] Status save_page(const std::string& label, const std::string& destination, const std::string& html);
// Prints the tile's page on Letter with 0.4 in margins and backgrounds beside the destination, then renames
// the PDF over it.
[[nodiscard]] Status print_to_pdf(BrowserContext& context, const std::string& label, const std::string& destination);
[[nodiscard]] Status raise(BrowserContext& context, const std::string& label);
[[nodiscard]] Status set_rounded_corners(BrowserContext& context, const std::string& label, int radius);
// A whole placement pass in one call; answers the labels that have no web view (their places are dropped).
[[nodiscard]] Result<std::vector<std::string>> place_all(BrowserContext& context, std::vector<host::TilePlace> places);

}  // namespace tiles
