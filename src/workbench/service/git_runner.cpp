#include "workbench/service/git_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "core/process_runner.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "workbench/workspace/workspace_paths.h"

namespace {

// Settings that keep a repository's own configuration from running programs on our calls: no hooks, no
// file-system monitor, no "ext::" transport (a remote whose address is a command line). Nothing runs
// inside a submodule either, where the submodule's own configuration would hold: its commit is compared,
// its content is never looked at, and no command recurses into it.
const std::vector<std::string> safety_settings = {
    "-c", "core.hooksPath=/dev/null",        "-c", "core.fsmonitor=false",         "-c", "protocol.ext.allow=never",
    "-c", "diff.ignoreSubmodules=dirty",     "-c", "status.submoduleSummary=false", "-c", "submodule.recurse=false",
    "-c", "push.recurseSubmodules=no",       "-c", "fetch.recurseSubmodules=no"};

// Program-naming settings of the repository's own configuration (its config, a worktree's, and what they
// include): filters named in .gitattributes, the ssh and password-prompt programs, signing programs, the
// receive and upload programs of a local or ssh remote, credential helpers, a proxy command for git://.
constexpr const char* program_keys =
    "^(filter\\..*\\.(clean|smudge|process|required)|core\\.(sshcommand|askpass|gitproxy)|gpg\\..*program|"
    "gpg\\.ssh\\.defaultkeycommand|remote\\..*\\.(receivepack|uploadpack)|credential\\..*helper)$";

struct ConfigEntry {
  std::string scope;
  std::string key;
  std::optional<std::string> value;
};

// "scope NUL key LF value NUL" per entry ("scope NUL key NUL" for a key without a value).
std::vector<ConfigEntry> parse_config_listing(std::string_view listing) {
  std::vector<ConfigEntry> entries;
  for (size_t pos = 0; pos < listing.size();) {
    size_t scope_end = listing.find('\0', pos);
    if (scope_end == std::string_view::npos) break;
    size_t entry_end = listing.find('\0', scope_end + 1);
    if (entry_end == std::string_view::npos) entry_end = listing.size();
    std::string_view entry = listing.substr(scope_end + 1, entry_end - scope_end - 1);
    ConfigEntry parsed{std::string(listing.substr(pos, scope_end - pos)), std::string(entry), std::nullopt};
    if (size_t line = entry.find('\n'); line != std::string_view::npos) {
      parsed.key = std::string(entry.substr(0, line));
      parsed.value = std::string(entry.substr(line + 1));
    }
    entries.push_back(std::move(parsed));
    pos = entry_end + 1;
  }
  return entries;
}

bool ends_with_key(std::string_view key, std::string_view name) {
  return key.size() > name.size() && key.ends_with(name) && key[key.size() - name.size() - 1] == '.';
}

// What a program setting becomes when only the repository names it: git's own default, or nothing.
std::string neutral_value(std::string_view key) {
  if (key == "core.sshcommand") return "ssh";
  if (key == "gpg.program" || key == "gpg.openpgp.program") return "gpg";
  if (key == "gpg.x509.program") return "gpgsm";
  if (key == "gpg.ssh.program") return "ssh-keygen";
  if (key.starts_with("filter.") && ends_with_key(key, "required")) return "false";
  return "";  // filters, the prompt program, the default signing key command
}

}  // namespace

detail::ProgramOverrides detail::repository_program_overrides(std::string_view listing) {
  auto trusted_scope = [](std::string_view scope) { return scope == "system" || scope == "global" || scope == "command"; };
  std::vector<ConfigEntry> entries = parse_config_listing(listing);
  std::vector<std::pair<std::string, std::string>> overrides;
  std::map<std::string, std::string> trusted_values;
  std::vector<std::string> repository_keys;
  std::vector<std::pair<std::string, std::string>> trusted_helpers;
  bool repository_helper = false, repository_proxy = false, repository_pack_program = false;
  for (const ConfigEntry& entry : entries) {
    bool trusted = trusted_scope(entry.scope);
    bool helper = entry.key.starts_with("credential.") && ends_with_key(entry.key, "helper");
    if (helper) {
      if (trusted) trusted_helpers.emplace_back(entry.key, entry.value.value_or(""));
      else repository_helper = true;
    } else if (entry.key == "core.gitproxy") {
      repository_proxy = repository_proxy || !trusted;
    } else if (entry.key.starts_with("remote.") &&
               (ends_with_key(entry.key, "receivepack") || ends_with_key(entry.key, "uploadpack"))) {
      repository_pack_program = repository_pack_program || !trusted;
    } else if (trusted) {
      trusted_values[entry.key] = entry.value.value_or("");
    } else if (std::find(repository_keys.begin(), repository_keys.end(), entry.key) == repository_keys.end()) {
      repository_keys.push_back(entry.key);
    }
  }
  for (const std::string& key : repository_keys) {
    auto trusted = trusted_values.find(key);
    overrides.emplace_back(key, trusted != trusted_values.end() ? trusted->second : neutral_value(key));
  }
  // An empty helper empties the list gathered so far; the user's own helpers then come back in order.
  if (repository_helper) {
    overrides.emplace_back("credential.helper", "");
    overrides.insert(overrides.end(), trusted_helpers.begin(), trusted_helpers.end());
  }
  // The first proxy setting read wins, so a later one cannot undo the repository's: git:// goes.
  if (repository_proxy) overrides.emplace_back("protocol.git.allow", "never");
  return {overrides, repository_pack_program};
}

namespace {

Result<ProcessOutput> start(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env,
                            std::optional<std::string> input = std::nullopt) {
  const GitRunnerLimits& limits = detail::git_runner_limits();
  ProcessSpec spec;
  spec.input = std::move(input);
  spec.child.program = "git";
  spec.child.args = safety_settings;
  spec.child.args.insert(spec.child.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  // Literal pathspecs: file names from the folder or the front end never act as globs or pathspec magic.
  spec.child.env = {{"GIT_PAGER", ""}, {"GIT_LITERAL_PATHSPECS", "1"}};
  spec.child.env.insert(spec.child.env.end(), std::make_move_iterator(env.begin()), std::make_move_iterator(env.end()));
  spec.silence_timeout = limits.silence_timeout;
  spec.drain_grace = limits.drain_grace;
  auto done = run_process(spec);
  if (!done) {
    switch (done.error().kind) {
      case ProcessFailure::Kind::start:
      case ProcessFailure::Kind::wait: return fail(fmt::format("Failed to run git: {}", done.error().system_text));
      case ProcessFailure::Kind::silence:
        return fail(fmt::format("Git command timed out after {} seconds without output progress.",
                                std::chrono::duration_cast<std::chrono::seconds>(limits.silence_timeout).count()));
      case ProcessFailure::Kind::lost: return fail("Git command ended before reporting status.");
    }
  }
  return std::move(*done);
}

// The overrides as configuration of the command line's scope, given through the environment: a key may
// hold "=" (a filter's or remote's name), which "-c" would take for the start of the value.
std::vector<std::pair<std::string, std::string>> config_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::pair<std::string, std::string>> env;
  if (overrides.empty()) return env;
  // Entries the user's own environment gives stay in front of ours.
  size_t first = 0;
  if (const char* count = std::getenv("GIT_CONFIG_COUNT")) first = std::strtoul(count, nullptr, 10);
  for (size_t i = 0; i < overrides.size(); ++i) {
    env.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", first + i), overrides[i].first);
    env.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", first + i), overrides[i].second);
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(first + overrides.size()));
  return env;
}

// Whether a sub-command may run an external diff or a text conversion, which its options then turn off.
bool shows_diffs(std::string_view command) { return command == "show" || command == "diff" || command == "log"; }

Result<GitOutput> run(const std::filesystem::path& folder, std::vector<std::string> args, bool no_prompt, bool quotepath_off,
                      std::optional<std::string> input = std::nullopt) {
  // What the folder's repository configures is read first; reading runs nothing of it.
  auto listing = start({"-C", folder.string(), "config", "--show-scope", "--null", "--get-regexp", program_keys},
                       {{"GIT_TERMINAL_PROMPT", "0"}});
  // No answer (no repository, no match, an unreadable config) leaves nothing to override: the call itself
  // then meets the same configuration git could not read.
  detail::ProgramOverrides overrides;
  if (listing && listing->exit_code == 0) overrides = detail::repository_program_overrides(listing->stdout_bytes);
  std::vector<std::pair<std::string, std::string>> env = config_environment(overrides.settings);
  if (no_prompt) env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  if (!args.empty() && shows_diffs(args.front())) args.insert(args.begin() + 1, {"--no-ext-diff", "--no-textconv"});
  // A submodule's own "ignore" setting would win over the configuration above; the option wins over it.
  if (!args.empty() && args.front() == "status") args.insert(args.begin() + 1, "--ignore-submodules=dirty");
  // The first receive program a remote names wins over any later setting; the option wins over all.
  if (!args.empty() && args.front() == "push" && overrides.pack_program)
    args.insert(args.begin() + 1, "--receive-pack=git-receive-pack");
  std::vector<std::string> full;
  if (quotepath_off) full = {"-c", "core.quotepath=false"};
  full.insert(full.end(), {"-C", folder.string()});
  // The work tree is where the repository's ".git" lies, whatever its configuration names instead
  // (core.worktree): no call reads or writes files outside it.
  if (auto work_tree = repository_work_tree(folder)) full.push_back("--work-tree=" + work_tree->string());
  full.insert(full.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  ProcessOutput done = TRY(start(std::move(full), std::move(env), std::move(input)));
  return GitOutput{std::move(done.stdout_bytes), std::move(done.stderr_bytes), done.exit_code};
}

Result<std::string> checked(const std::filesystem::path& folder, const std::vector<std::string>& args, bool no_prompt) {
  GitOutput output = TRY(run_git(folder, args, no_prompt));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Git command failed."));
  return git_stdout_text(output);
}

}  // namespace

GitRunnerLimits& detail::git_runner_limits() {
  static GitRunnerLimits limits;
  return limits;
}

Result<GitOutput> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args, bool no_prompt) {
  return run(folder, args, no_prompt, true);
}

Result<GitOutput> run_git_with_input(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                     std::string input) {
  return run(folder, args, true, true, std::move(input));
}

Result<GitOutput> run_git_plain(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return run(folder, args, true, false);
}

std::string git_error_text(std::string_view stderr_bytes, std::string_view fallback) {
  std::string text = decode_utf8_replacing(stderr_bytes);
  std::string_view trimmed = trim_unicode_whitespace(text);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

std::string git_stdout_text(const GitOutput& output) {
  std::string text = decode_utf8_replacing(output.stdout_bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

Result<std::string> git_checked(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return checked(folder, args, true);
}

Result<std::string> git_checked_with_input(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                           std::string input) {
  GitOutput output = TRY(run_git_with_input(folder, args, std::move(input)));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Git command failed."));
  return git_stdout_text(output);
}

Result<std::string> git_checked_with_prompt(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return checked(folder, args, false);
}
