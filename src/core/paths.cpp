/*
 * Appends a fixed folder name to one base folder, looked up in the environment on each call;
 * nothing here creates the folders.
 */
#include "core/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace paths {
namespace {

constexpr const char* app_identifier = "com.elvora.elvora";

std::filesystem::path local_data_dir() {
  // A relative XDG_DATA_HOME is ignored, as the XDG convention asks.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  if (home && *home) return std::filesystem::path(home) / ".local" / "share";
  return ".";
}

}  // namespace

std::filesystem::path elvora_data_dir() { return local_data_dir() / "elvora"; }

std::filesystem::path app_local_data_dir() { return local_data_dir() / app_identifier; }

}  // namespace paths
