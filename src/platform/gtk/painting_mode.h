#pragma once
// Where the web processes paint page content. Without a GPU render node (or with software GL asked
// for) the GL driver is a software rasterizer: painting through it only adds an emulation layer, with
// its shader compiles and texture copies in plain memory, so content is painted by the CPU directly.
// Compositing stays on either way (but for windows configured to be painted directly there, see
// config::WindowConfig); a choice already made in the environment is kept.
#include <filesystem>

namespace gtk_host {

// Sets the web processes' painting before the first of them starts.
void choose_painting_mode();

// Whether GL on this machine can only be a software rasterizer (so the engine's compositing runs on the
// CPU too); found once.
[[nodiscard]] bool gl_is_software_only();

namespace detail {
// True when GL here can only be a software rasterizer: `dri` (normally /dev/dri) holds no render node,
// or `always_software` (LIBGL_ALWAYS_SOFTWARE) is set to something other than "0" or "".
[[nodiscard]] bool software_gl_only(const std::filesystem::path& dri, const char* always_software);
}  // namespace detail

}  // namespace gtk_host
