/*
 * Picks CPU painting from the render nodes and the environment, and passes the choice on through a
 * variable that child processes inherit.
 */
#include "platform/gtk/painting_mode.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace gtk_host {

bool detail::software_gl_only(const std::filesystem::path& dri, const char* always_software) {
  if (always_software && *always_software && std::string_view(always_software) != "0") return true;
  // A directory that is missing or unreadable sets this, which ends the loop and counts as no
  // render node.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return false;
  return true;
}

bool gl_is_software_only() {
  static const bool software = detail::software_gl_only("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  return software;
}

void choose_painting_mode() {
  constexpr const char* cpu_painting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (std::getenv(cpu_painting)) return;
  if (gl_is_software_only()) setenv(cpu_painting, "1", 0);
}

}  // namespace gtk_host
