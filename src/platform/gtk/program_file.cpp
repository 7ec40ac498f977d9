#include "platform/gtk/program_file.h"

#include <unistd.h>

namespace gtk_host {
namespace {

std::string read_program_file() {
  char buffer[4096];
  const ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (size <= 0) return "/proc/self/exe";
  return std::string(buffer, static_cast<size_t>(size));
}

// Read during static initialisation, before anything can replace the file.
const std::string startup_program_file = read_program_file();

}  // namespace

const std::string& program_file() { return startup_program_file; }

}  // namespace gtk_host
