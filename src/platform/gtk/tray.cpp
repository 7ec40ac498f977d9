/*
 * Turns a tray spec into an indicator with a menu and takes both down again. Given pixels are
 * first written to a PNG, whose folder and name go to the indicator. Choosing an entry runs the
 * spec's callback with that entry's id.
 */
#include "platform/gtk/tray.h"

#include <fmt/format.h>

#include <filesystem>

#include "config/app_config.h"
#include "platform/gtk/gobject_ptr.h"

namespace gtk_host {
namespace {

// Points at the callback inside the Tray instead of copying it, so the Tray must stay at one
// address and outlive the menu entries. Being held by unique_ptr gives it the fixed address.
struct ItemData {
  Tray* tray;
  std::function<void(const std::string&)>* on_menu;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  if (*item->on_menu) (*item->on_menu)(item->id);
}

// Indicator hosts load icons by name from a folder, so the pixels become a PNG in the cache.
Result<std::filesystem::path> write_icon(const host::RgbaImage& icon) {
  // The pixbuf below reads width x 4 bytes per row unchecked, so the size must match exactly: 16 x
  // 16 needs 1024 bytes.
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != size_t{icon.width} * icon.height * 4)
    return fail("The tray icon must hold width x height RGBA pixels.");
  std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / config::identifier / "tray";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create {}: {}", folder.string(), ec.message()));
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                         static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  // The pixbuf holds its own reference to the bytes, so ours can go before the image is saved.
  g_bytes_unref(bytes);
  std::filesystem::path file = folder / (std::string(config::package_name) + "-tray.png");
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr))
    return fail(fmt::format("Failed to write the tray icon: {}", take_error_message(error)));
  return file;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const host::TraySpec& spec) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->on_menu_ = spec.on_menu;
  const std::string id(config::package_name);
  if (spec.icon.pixels.empty()) {
    tray->indicator_ = app_indicator_new(id.c_str(), std::string(config::identifier).c_str(),
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  } else {
    auto icon = TRY(write_icon(spec.icon));
    // The indicator takes an icon name, not a path: the file's stem without ".png", with the
    // folder as the place to search.
    tray->indicator_ = app_indicator_new_with_path(id.c_str(), icon.stem().c_str(),
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                   icon.parent_path().c_str());
  }
  if (!tray->indicator_) return fail("Failed to create the tray icon.");

  tray->menu_ = gtk_menu_new();
  // Our own reference keeps the menu valid until the destructor, whatever the indicator does with
  // its own.
  g_object_ref_sink(tray->menu_);
  GtkWidget* first = nullptr;
  for (const host::TrayItem& item : spec.items) {
    GtkWidget* entry = nullptr;
    // An empty id means a separator, which has no handler and is never chosen as the middle-click
    // target.
    if (item.id.empty()) {
      entry = gtk_separator_menu_item_new();
    } else {
      entry = gtk_menu_item_new_with_label(item.text.c_str());
      // The closure owns the ItemData and deletes it when the handler goes away with its entry.
      g_signal_connect_data(entry, "activate", G_CALLBACK(on_activate),
                            new ItemData{tray.get(), &tray->on_menu_, item.id},
                            [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); },
                            GConnectFlags{});
      if (!first) first = entry;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), entry);
  }
  gtk_widget_show_all(tray->menu_);
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  if (first) app_indicator_set_secondary_activate_target(tray->indicator_, first);
  app_indicator_set_title(tray->indicator_, spec.tooltip.c_str());
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

// Also runs when `create` fails halfway, so either pointer may still be null. The icon is hidden
// before its reference is dropped.
Tray::~Tray() {
  if (indicator_) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

}  // namespace gtk_host
