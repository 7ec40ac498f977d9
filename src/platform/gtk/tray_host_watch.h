#pragma once
// Whether a tray host (a panel that shows StatusNotifier icons) is registered on the session bus: the
// StatusNotifierWatcher's IsStatusNotifierHostRegistered, read again whenever the watcher comes, goes or
// signals a host's registration. Without a session bus, or until the first answer, no host is known.
// On the main thread.
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;

namespace gtk_host {

class TrayHostWatch {
 public:
  TrayHostWatch();
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  [[nodiscard]] bool host_present() const { return present_; }

 private:
  static void on_appeared(GDBusConnection* connection, const char* name, const char* owner, void* self);
  static void on_vanished(GDBusConnection* connection, const char* name, void* self);
  void refresh();
  void forget_watcher();

  unsigned name_watch_ = 0;
  unsigned signals_ = 0;
  GDBusConnection* connection_ = nullptr;
  GCancellable* pending_ = nullptr;  // the property read in flight, if any
  bool present_ = false;
};

}  // namespace gtk_host
