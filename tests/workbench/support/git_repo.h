#pragma once
// Real git repositories in temporary folders, independent of the machine's git configuration.
#include <filesystem>
#include <string>
#include <vector>

#include "core/guarded.h"
#include "support/temp_dir.h"
#include "storage/sqlite.h"
#include "workbench/store/workbench_record.h"

// Points git at an empty global configuration, no system one and no terminal prompt; idempotent.
void isolate_git_environment();

// Runs git in `folder`; a failing git fails the test. Returns standard output.
std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args);
// The same without the failure check: (exit code, stdout + stderr).
std::pair<int, std::string> git_status_of(const std::filesystem::path& folder, const std::vector<std::string>& args);

// `git init -b main` with a user name and e-mail in the repository's own configuration.
void init_repo(const std::filesystem::path& folder);
// Stages everything and commits it.
void commit_all(const std::filesystem::path& folder, const std::string& message);
// An empty bare repository to push to.
void init_bare(const std::filesystem::path& folder);

// While it lives, the user's own git configuration (the isolated global file) holds `key` = `value`.
class ScopedUserGitConfig {
 public:
  ScopedUserGitConfig(std::string key, const std::string& value);
  ~ScopedUserGitConfig();
  ScopedUserGitConfig(const ScopedUserGitConfig&) = delete;
  ScopedUserGitConfig& operator=(const ScopedUserGitConfig&) = delete;

 private:
  std::string key_;
};

// A remote reached over ssh as a user sets one up, served on this computer: the user's configuration
// names a stand-in for ssh that runs the remote side's command here. `url(bare)` is the address of the
// bare repository at that path.
class LoopbackSshRemotes {
 public:
  LoopbackSshRemotes();
  [[nodiscard]] static std::string url(const std::filesystem::path& bare);

 private:
  TempDir dir_;
  ScopedUserGitConfig command_;
  ScopedUserGitConfig variant_;
};

// A workbench of a new idea linked to `folder` (the path stored as given).
Workbench linked_workbench(Guarded<Database>& db, const std::string& idea_id, const std::filesystem::path& folder);
