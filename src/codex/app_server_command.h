#pragma once
// The command line of the Codex App Server, shared by Workmate and the Workbench: the executable of the
// Codex distribution's platform folder, the one argument "app-server", the caller's working folder, all
// three standard streams piped and PATH led by the distribution's tools folder. Nothing is started here.
#include <filesystem>
#include <optional>

#include "core/process_runner.h"
#include "core/result.h"

// Where a Codex distribution may be found.
struct CodexInstall {
  // The application's resource folder; none when it cannot be determined.
  std::optional<std::filesystem::path> resource_dir;
  // The pinned npm install of a source tree (its "tools/codex" folder); none in an installed build.
  std::optional<std::filesystem::path> development_dir;
};

// The program's own: the resource folder is $ELVORA_RESOURCE_DIR when set, else the running executable's
// folder; the development copy is the one of the source tree the program was built from.
[[nodiscard]] CodexInstall program_codex_install();

// The distribution's platform folder name for this machine ("x86_64-unknown-linux-musl").
[[nodiscard]] const char* codex_target_triple();

// The prepared command, or "Bundled Codex App Server binary not found.". Candidates in order:
// <resources>/codex/<triple>, <resources>/resources/codex/<triple>, then
// <development>/node_modules/@openai/codex-linux-<arch>/vendor/<triple>; the first whose "bin/codex" exists
// (a file or a folder) is taken.
[[nodiscard]] Result<ChildSpec> codex_app_server_command(const CodexInstall& install,
                                                         const std::filesystem::path& working_dir);
