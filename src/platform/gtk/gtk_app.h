#pragma once
// The application shell: a GtkApplication ("com.elvora.elvora") that hands a second start's arguments
// and working folder to the running instance, and runs the GTK host's main loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/embedded_assets.h"
#include "core/call.h"
#include "core/result.h"
#include "platform/gtk/gtk_host.h"

typedef struct _GtkApplication GtkApplication;

struct AppCallbacks {
  std::function<void(std::string label, std::string name, CommandArgs args, Responder respond)> on_command;
  std::function<bool(std::string label)> on_close_requested;  // true = cancel
  std::function<bool(std::string label)> on_hide_requested;   // a page hides its window; true = taken over
  std::function<void(std::vector<std::string> args, std::string cwd)> on_second_instance;
  std::function<Status()> on_setup;
};

class GtkApp {
 public:
  explicit GtkApp(bool automation, const config::EmbeddedAssets& assets = config::embedded_ui_assets());
  ~GtkApp();
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Registers on the session bus and answers whether another instance already runs. Call it before
  // opening the database. Without a session bus the program runs non-unique, silently.
  [[nodiscard]] bool register_is_remote();
  // In a second instance: hands argv and the working folder to the running one; its exit code (0).
  [[nodiscard]] int forward(int argc, char** argv);
  [[nodiscard]] GtkHost& host() { return *host_; }
  // Creates the configured windows (hidden) and starts loading the main window's page, so that the web
  // process starts while the database opens. No request reaches `run`'s callbacks before the main loop
  // runs. A failure ends the process with 101.
  void start_windows(int argc, char** argv);
  // Starts the windows unless `start_windows` did, runs `on_setup` (a failure ends the process with 101) and
  // then the main loop. A later start's arguments reach `on_second_instance`.
  int run(AppCallbacks callbacks, int argc, char** argv);

 private:
  static int on_command_line(void* application, void* command_line, void* self);
  GtkApplication* app_ = nullptr;
  std::unique_ptr<GtkHost> host_;
  AppCallbacks callbacks_;
  bool registered_ = false;
  bool windows_started_ = false;
};
