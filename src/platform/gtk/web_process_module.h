#pragma once
// Modules the engine loads into web processes, carried inside the program and written out where a
// context can load them: "<base>/<prefix>-<digest of their bytes>/<file name>", in a folder of the
// user's own (mode 0700) that holds the modules of one context and nothing else, since a context loads
// every module of the folder it is given. Runs of the same build share the copies, so a run leaves nothing
// behind however it ends; a copy whose bytes differ from the program's is replaced (written beside it,
// then renamed over it).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace gtk_host {

struct EmbeddedModule {
  std::string folder_prefix;
  std::string file_name;
  std::span<const unsigned char> bytes;
};

// The folder holding the module under `base` (the user's runtime folder), or nothing when the folder is
// not the user's own or the module could not be written.
[[nodiscard]] std::optional<std::string> module_folder(const EmbeddedModule& module, const std::filesystem::path& base);
// The same for several modules in one folder, named by the first one's prefix.
[[nodiscard]] std::optional<std::string> module_folder(std::span<const EmbeddedModule> modules,
                                                       const std::filesystem::path& base);

}  // namespace gtk_host
