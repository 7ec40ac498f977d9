#pragma once
// The framework's own operations ("plugin:<area>|<operation>"), each admitted by the permission table
// for the calling view's own label before it runs.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/call.h"
#include "core/json.h"

class GtkHost;

namespace gtk_host {

struct AppWindow;

// One admitted call. Operations act on the caller's own window and answer through `respond` (at once
// or later, from any thread).
struct PluginCall {
  GtkHost& host;
  AppWindow& window;
  std::string operation;
  CommandArgs args;
  Responder respond;

  // Argument readers; failures are the framework's invalid-argument texts.
  [[nodiscard]] Result<const Json*> member(std::string_view key) const;  // null when absent
  [[nodiscard]] Result<std::string> text(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
  [[nodiscard]] Result<double> number(std::string_view key) const;
  [[nodiscard]] Result<int64_t> integer(std::string_view key) const;
  // A `{"__channel": n}` argument: a sender of ordered messages to the calling document, from any thread.
  [[nodiscard]] Result<std::function<void(Json)>> channel(std::string_view key) const;
};

void call_plugin(GtkHost& host, AppWindow& window, const std::string& operation, CommandArgs args,
                 Responder respond);

// The operations kept in files of their own.
void dialog_open(PluginCall& call);
void dialog_save(PluginCall& call);
// Builds the window's next save dialog ahead of time, for a save that is about to come: building one takes
// tens of milliseconds. The window's next save dialog uses it.
void prepare_save_dialog(AppWindow& window);
void fs_read_file(PluginCall& call);
void credentials_get(PluginCall& call);
void credentials_set(PluginCall& call);
void credentials_delete(PluginCall& call);
void process_restart(PluginCall& call);
// Browser tiles' web views ("plugin:webview|..."): list, set position, size and zoom, show, hide, close.
void webview_list(PluginCall& call);
void webview_set_position(PluginCall& call);
void webview_set_size(PluginCall& call);
void webview_set_zoom(PluginCall& call);
void webview_show(PluginCall& call);
void webview_hide(PluginCall& call);
void webview_close(PluginCall& call);

}  // namespace gtk_host
