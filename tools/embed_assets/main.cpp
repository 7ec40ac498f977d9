// embed_assets <build folder> <output.cpp> [--depfile <file>]
// Embeds a front-end build folder into the program as config::embedded_ui_assets().
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "asset_set.h"
#include "source_writer.h"

namespace fs = std::filesystem;

namespace {

// Make-style depfile text: spaces, '#' and '$' escaped so that any file name survives.
std::string depfile_path(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Writes next to the target and renames, so a failed run never leaves a half-written source behind.
Status write_file_atomically(const fs::path& target, const std::string& text) {
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return fail(fmt::format("Cannot write {}", temporary.string()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) return fail(fmt::format("Cannot write {}", temporary.string()));
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) return fail(fmt::format("Cannot replace {}: {}", target.string(), ec.message()));
  return {};
}

Status run(const fs::path& folder, const fs::path& output, const fs::path& depfile) {
  AssetSet set = TRY(collect_assets(folder));
  TRY(write_file_atomically(output, embedded_assets_source(set)));
  if (!depfile.empty()) {
    std::string text = depfile_path(output) + ":";
    for (const fs::path& input : set.inputs) text += " \\\n  " + depfile_path(input);
    TRY(write_file_atomically(depfile, text + "\n"));
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  fs::path depfile;
  if (argc == 5 && std::string(argv[3]) == "--depfile") {
    depfile = argv[4];
  } else if (argc != 3) {
    std::fprintf(stderr, "usage: embed_assets <build folder> <output.cpp> [--depfile <file>]\n");
    return 2;
  }
  if (Status status = run(fs::absolute(argv[1]), argv[2], depfile); !status) {
    std::fprintf(stderr, "embed_assets: %s\n", status.error().c_str());
    return 1;
  }
  return 0;
}
