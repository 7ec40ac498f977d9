#pragma once
// The notification-area icon through ayatana-appindicator (StatusNotifierItem). Such hosts open the
// menu on a left click and never report the click itself, so the first menu entry is also the
// secondary-activate (middle click) target; `TraySpec::on_left_click` cannot be honoured there.
#include <libayatana-appindicator/app-indicator.h>

#include <memory>
#include <string>

#include "core/result.h"
#include "platform/host.h"

namespace gtk_host {

class Tray {
 public:
  [[nodiscard]] static Result<std::unique_ptr<Tray>> create(const host::TraySpec& spec);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // For tests: the menu as built, entries in order.
  [[nodiscard]] GtkMenu* menu() const { return GTK_MENU(menu_); }

 private:
  Tray() = default;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(const std::string&)> on_menu_;
};

}  // namespace gtk_host
