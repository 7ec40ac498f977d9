// plugin:process|restart: the program starts again in this process, with the arguments it was given.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gtk/gtk_host.h"
#include "platform/gtk/plugins.h"
#include "platform/gtk/program_file.h"

namespace gtk_host {

void process_restart(PluginCall& call) {
  const std::vector<std::string>& argv = call.host.argv();
  std::vector<char*> args;
  std::string self = program_file();
  if (argv.empty()) args.push_back(self.data());
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  // Every descriptor GLib, GDK and WebKit open is close-on-exec, so the new image starts clean; the web
  // processes end when their connection closes.
  execv(program_file().c_str(), args.data());
  call.respond(fail(fmt::format("Failed to restart: {}", std::strerror(errno))));
}

}  // namespace gtk_host
