#include "codex/app_server_command.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "core/utf8.h"

namespace {

constexpr const char* codex_binary_not_found_text = "Bundled Codex App Server binary not found.";

}  // namespace

namespace fs = std::filesystem;

namespace {

#if defined(__aarch64__)
constexpr const char* triple = "aarch64-unknown-linux-musl";
constexpr const char* platform_package = "codex-linux-arm64";
#else
constexpr const char* triple = "x86_64-unknown-linux-musl";
constexpr const char* platform_package = "codex-linux-x64";
#endif

// The distribution's layout inside a platform folder (its codex-package.json names them).
fs::path executable_in(const fs::path& platform) { return platform / "bin" / "codex"; }
fs::path tools_in(const fs::path& platform) { return platform / "codex-path"; }

// Follows links; a folder of that name counts too.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::vector<fs::path> candidate_platforms(const CodexInstall& install) {
  std::vector<fs::path> out;
  if (install.resource_dir) {
    out.push_back(*install.resource_dir / "codex" / triple);
    out.push_back(*install.resource_dir / "resources" / "codex" / triple);
  }
  if (install.development_dir)
    out.push_back(*install.development_dir / "node_modules" / "@openai" / platform_package / "vendor" / triple);
  return out;
}

// The inherited PATH, or "" when there is none or it is not valid UTF-8.
std::string inherited_path() {
  const char* value = std::getenv("PATH");
  if (!value) return {};
  std::string text(value);
  return decode_utf8_replacing(text) == text ? text : std::string();
}

}  // namespace

const char* codex_target_triple() { return triple; }

CodexInstall program_codex_install() {
  CodexInstall install;
  if (const char* dir = std::getenv("ELVORA_RESOURCE_DIR"); dir && *dir) {
    install.resource_dir = fs::path(dir);
  } else {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) install.resource_dir = exe.parent_path();
  }
#ifdef ELVORA_CODEX_DEV_DIR
  install.development_dir = fs::path(ELVORA_CODEX_DEV_DIR);
#endif
  return install;
}

Result<ChildSpec> codex_app_server_command(const CodexInstall& install, const fs::path& working_dir) {
  for (const fs::path& platform : candidate_platforms(install)) {
    fs::path executable = executable_in(platform);
    if (!entry_exists(executable)) continue;
    // An empty PATH entry would name the working folder, the user's project: leave the separator out
    // when nothing is inherited.
    std::string path = tools_in(platform).string();
    if (std::string rest = inherited_path(); !rest.empty()) path += ":" + rest;
    ChildSpec spec;
    spec.program = executable.string();
    spec.args = {"app-server"};
    spec.working_dir = working_dir;
    spec.env = {{"PATH", path}};
    spec.pipe_stdin = true;
    return spec;
  }
  return fail(codex_binary_not_found_text);
}
