#include "source_writer.h"

#include <fmt/format.h>

namespace {

// Byte arrays rather than string literals: compilers cap literal lengths, and numbers keep the file
// small to parse. Values are written as signed chars so that no initialiser narrows.
void append_bytes(std::string& out, std::string_view bytes) {
  constexpr size_t per_line = 40;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += i % per_line == 0 ? "\n" : "";
    out += std::to_string(static_cast<int>(static_cast<signed char>(bytes[i])));
    out += ',';
  }
  out += '\n';
}

}  // namespace

std::string cpp_string_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += fmt::format("\\{:03o}", byte);
    }
  }
  return out + "\"";
}

std::string embedded_assets_source(const AssetSet& set) {
  std::string out =
      "// Generated at build time from the front end's build output by embed_assets. Do not edit.\n"
      "#include <span>\n#include <string_view>\n\n#include \"config/embedded_assets.h\"\n\nnamespace config {\n";

  for (size_t i = 0; i < set.assets.size(); ++i) {
    const PreparedAsset& asset = set.assets[i];
    out += fmt::format("\n// {} ({} bytes, {} compressed)\nstatic const char data_{}[] = {{", cpp_string_literal(asset.key), asset.size,
                       asset.brotli.size(), i);
    append_bytes(out, asset.brotli);
    out += "};\n";
  }

  out += "\nnamespace {\n\nconstexpr EmbeddedAsset asset_table[] = {\n";
  for (size_t i = 0; i < set.assets.size(); ++i)
    out += fmt::format("    {{{}, {{data_{}, sizeof data_{}}}}},\n", cpp_string_literal(set.assets[i].key), i, i);
  out += "};\n";

  if (!set.script_hashes.empty()) {
    out += "\nconstexpr std::string_view script_hash_table[] = {\n";
    for (const std::string& hash : set.script_hashes) out += fmt::format("    {},\n", cpp_string_literal(hash));
    out += "};\n";
  }
  if (!set.page_hashes.empty()) {
    out += "\nconstexpr PageScriptHash page_hash_table[] = {\n";
    for (const PageHash& page : set.page_hashes)
      out += fmt::format("    {{{}, {}}},\n", cpp_string_literal(page.page), cpp_string_literal(page.hash));
    out += "};\n";
  }

  out += fmt::format(
      "\n}}  // namespace\n\nconst EmbeddedAssets& embedded_ui_assets() {{\n"
      "  static const EmbeddedAssets set{{asset_table, {}, {}}};\n  return set;\n}}\n\n}}  // namespace config\n",
      set.script_hashes.empty() ? "std::span<const std::string_view>{}" : "script_hash_table",
      set.page_hashes.empty() ? "std::span<const PageScriptHash>{}" : "page_hash_table");
  return out;
}
