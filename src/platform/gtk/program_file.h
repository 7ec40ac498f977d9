#pragma once
#include <string>

namespace gtk_host {

// The file this process was started from, read when the program starts. After an update has been renamed
// over it, /proc/self/exe names the old, deleted file, while this path names the new one.
[[nodiscard]] const std::string& program_file();

}  // namespace gtk_host
