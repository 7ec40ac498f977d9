#pragma once
// Replaces an executable with a downloaded one: the new file is written beside the target, verified,
// made executable and renamed over the target in one step, so the target is either the old program or
// the verified new one and is never touched before verification succeeds.
#include <filesystem>
#include <functional>

#include "core/result.h"

namespace updater {

struct PackageSteps {
  std::function<Status(int fd)> write;   // fills the empty temporary file
  std::function<Status(int fd)> verify;  // reads it back (from offset 0) and accepts or refuses it
};

// `target` must be a regular file, not a symbolic link.
[[nodiscard]] Status install_package(const std::filesystem::path& target, const PackageSteps& steps);

}  // namespace updater
