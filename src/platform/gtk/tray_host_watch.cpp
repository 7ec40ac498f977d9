/*
 * Keeps one yes-or-no answer current by following the owner of a bus name. Its appearance stores
 * the connection, subscribes to signals and starts an asynchronous read; later signals start
 * further reads. The callbacks carry a raw pointer to the watch, so the destructor has to cancel
 * the read and end the subscription and the name watch.
 */
#include "platform/gtk/tray_host_watch.h"

#include <gio/gio.h>

namespace gtk_host {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr int read_timeout_ms = 5000;

}  // namespace

TrayHostWatch::TrayHostWatch() {
  name_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, &on_appeared,
                                 &on_vanished, this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
  forget_watcher();
  if (name_watch_) g_bus_unwatch_name(name_watch_);
}

void TrayHostWatch::on_appeared(GDBusConnection* connection, const char*, const char*, void* self) {
  auto* watch = static_cast<TrayHostWatch*>(self);
  // Clears what an earlier appearance left, so that no second subscription or connection reference
  // piles up.
  watch->forget_watcher();
  watch->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  // Any signal of the watcher (a host or item registered or gone, a property changed) may change the answer.
  watch->signals_ = g_dbus_connection_signal_subscribe(
      connection, watcher_name, nullptr, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer data) {
        static_cast<TrayHostWatch*>(data)->refresh();
      },
      watch, nullptr);
  watch->refresh();
}

void TrayHostWatch::on_vanished(GDBusConnection*, const char*, void* self) {
  auto* watch = static_cast<TrayHostWatch*>(self);
  watch->forget_watcher();
  // A read cancelled just above cannot set this back to true, as its callback returns before
  // touching the watch.
  watch->present_ = false;
}

void TrayHostWatch::forget_watcher() {
  if (pending_) {
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
    pending_ = nullptr;
  }
  if (connection_) {
    // The subscription id has meaning only on its own connection, so it is given back before that
    // reference is dropped.
    if (signals_) g_dbus_connection_signal_unsubscribe(connection_, signals_);
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  signals_ = 0;
}

void TrayHostWatch::refresh() {
  if (!connection_) return;
  // A newer read replaces one still in flight, so the last answer always wins.
  if (pending_) {
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
  }
  // Each read gets a fresh cancellable, so cancelling an old read leaves its successor running.
  pending_ = g_cancellable_new();
  g_dbus_connection_call(
      connection_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, read_timeout_ms, pending_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Must come before any use of `data`: the watch may already be destroyed, and otherwise
        // `pending_` may belong to a newer read.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the watch is gone or a newer read runs
        }
        auto* watch = static_cast<TrayHostWatch*>(data);
        // Stays false on an error, a timeout or a value that is not a boolean, and so replaces an
        // earlier true.
        bool present = false;
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        if (error) g_error_free(error);
        watch->present_ = present;
        // Cleared once the read is over, so the next refresh does not cancel a finished call.
        if (watch->pending_) {
          g_object_unref(watch->pending_);
          watch->pending_ = nullptr;
        }
      },
      this);
}

}  // namespace gtk_host
