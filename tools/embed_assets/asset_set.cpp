/*
 * Prepares a front-end build folder for embedding by giving each regular file a key, its size and
 * a Brotli-compressed copy, and by hashing scripts for the content security policy. collect_assets
 * checks the folder, takes a sorted list from list_files, then reads, hashes and compresses one
 * file at a time. The first failure ends the run, so callers never get a partial set.
 */
#include "asset_set.h"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base64.h"
#include "inline_scripts.h"

namespace fs = std::filesystem;

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

Result<std::string> read_bytes(const fs::path& path) {
  // Binary mode leaves line endings alone, so sizes and hashes describe the bytes on disk.
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("Cannot open {}", path.string()));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(fmt::format("Cannot read {}", path.string()));
  return bytes;
}

struct Found {
  std::string key;
  fs::path path;
};

Result<std::vector<Found>> list_files(const fs::path& folder, std::vector<fs::path>& inputs) {
  std::vector<Found> files;
  std::error_code ec;
  // Folders are recorded as well as files, because a newly added file changes its folder but none
  // of the files already listed.
  inputs.push_back(folder);
  // A failed open or step sets ec and ends the loop, and the check after it tells that from a
  // normal end.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (entry.is_directory(ec)) {
      inputs.push_back(entry.path());
    } else if (entry.is_regular_file(ec)) {
      std::string key = "/";  // appended: GCC 12 warns falsely (-Wrestrict) about "/" + std::string&&
      key += entry.path().lexically_relative(folder).generic_string();
      files.push_back({std::move(key), entry.path()});
      inputs.push_back(entry.path());
    }
  }
  if (ec) return fail(fmt::format("Cannot list {}: {}", folder.string(), ec.message()));
  // Directory order is unspecified; sorting makes the result the same on each run.
  std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
  return files;
}

}  // namespace

std::string csp_hash_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The 32-byte digest becomes 44 base64 characters, and the single quotes belong to the policy
  // syntax.
  return "'sha256-" + base64_encode({reinterpret_cast<const char*>(digest), sizeof digest}) + "'";
}

Result<std::string> brotli_compress(std::string_view bytes) {
  // The minimum of 64 keeps the buffer usable when the library's bound is very small or 0.
  std::string out(std::max<size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64), '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return fail("Brotli compression failed");
  out.resize(out_size);
  return out;
}

Result<AssetSet> collect_assets(const fs::path& folder) {
  // A return of 1 means the library was already initialised, so only negative values are failures.
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return fail(fmt::format("The front-end build folder {} does not exist; build the front end first", folder.string()));
  if (!fs::is_regular_file(folder / "index.html", ec))
    return fail(fmt::format("The front-end build folder {} has no index.html", folder.string()));

  AssetSet set;
  for (const Found& file : TRY(list_files(folder, set.inputs))) {
    std::string bytes = TRY(read_bytes(file.path));
    if (ends_with(file.key, ".js") || ends_with(file.key, ".mjs")) {
      std::string hash = csp_hash_source(bytes);
      // If /a.js and /b.js hold the same bytes, one hash is kept, at the place of /a.js.
      if (std::find(set.script_hashes.begin(), set.script_hashes.end(), hash) == set.script_hashes.end())
        set.script_hashes.push_back(std::move(hash));
    }
    if (ends_with(file.key, ".html")) {
      auto scripts = inline_scripts(bytes);
      if (!scripts) return fail(fmt::format("{}: {}", file.key, scripts.error()));
      for (const std::string& script : *scripts) set.page_hashes.push_back({file.key, csp_hash_source(script)});
    }
    // The key is put in front because the compression error does not name the file.
    std::string compressed = TRY(with_prefix(brotli_compress(bytes), file.key + ": "));
    set.assets.push_back({file.key, bytes.size(), std::move(compressed)});
  }
  return set;
}
