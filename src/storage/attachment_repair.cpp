#include "storage/attachment_repair.h"

#include <filesystem>
#include <vector>

#include "core/text.h"
#include "storage/file_io.h"
#include "storage/file_names.h"
#include "storage/records.h"
#include "core/utf8.h"
#include "storage/code_points.h"

namespace {

// Only this many leading bytes are ever examined.
constexpr size_t signature_sniff_length = 8192;

}  // namespace

inline namespace storage {

namespace {

namespace fs = std::filesystem;

bool bytes_at(std::string_view data, size_t offset, std::string_view expected) {
  return data.size() >= offset + expected.size() && data.substr(offset, expected.size()) == expected;
}

bool looks_like_text(std::string_view data) {
  auto chars = to_code_points(data.substr(0, signature_sniff_length));
  if (!chars || chars->empty()) return false;
  size_t printable = 0;
  for (char32_t c : *chars)
    if (!is_control_char(c) || c == U'\t' || c == U'\n' || c == U'\r') ++printable;
  return printable * 100 / chars->size() >= 95;
}

bool is_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool is_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i : {8u, 13u, 18u, 23u})
    if (text[i] != '-') return false;
  return is_hex(text.substr(0, 8)) && is_hex(text.substr(9, 4)) && is_hex(text.substr(14, 4)) &&
         is_hex(text.substr(19, 4)) && is_hex(text.substr(24, 12));
}

// Moves the file to the first free name for `candidate`; a name taken between the choice and the rename
// is skipped, never replaced. None when the file cannot be moved.
std::optional<fs::path> move_to_free_name(const fs::path& current, const fs::path& candidate, UniqueFilePaths& names) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path target = names.choose(candidate);
    std::error_code error = rename_no_replace(current, target);
    if (!error) return target;
    if (error != std::errc::file_exists) return std::nullopt;
  }
  return std::nullopt;
}

// The clean name for a stored file, or none when the row is to be left alone.
std::optional<std::string> repaired_name(const fs::path& file) {
  std::string name = file.filename().string();
  if (name.empty() || !is_utf8(name)) return std::nullopt;
  NameParts parts = split_file_name(name);

  std::optional<std::string> detected;
  if (!parts.extension || ascii_lower(*parts.extension) == "bin") {
    auto head = read_file_up_to(file, signature_sniff_length);
    if (!head) return std::nullopt;
    detected = detail::detect_file_extension(*head);
  }
  std::string stem = detail::strip_uuid_prefix(parts.stem);
  std::string extension = detected ? *detected : parts.extension.value_or("");
  return safe_file_name(extension.empty() ? stem : stem + "." + extension);
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  if (text.size() == 32) return is_hex(text);
  if (text.size() == 36) return is_hyphenated_uuid(text);
  if (text.size() == 38) return text.front() == '{' && text.back() == '}' && is_hyphenated_uuid(text.substr(1, 36));
  if (text.size() == 45) return text.starts_with("urn:uuid:") && is_hyphenated_uuid(text.substr(9));
  return false;
}

Status repair_attachment_files(Database& db) {
  auto select = TRY(db.prepare("SELECT id, file_path FROM attachments ORDER BY created_at ASC"));
  auto rows = TRY(query_all<std::pair<std::string, std::string>>(select, read_text_pair));
  // Prepared before any file moves: once a file has its new name, only a failed run can remain.
  auto update = TRY(db.prepare("UPDATE attachments SET file_path = ?1 WHERE id = ?2"));

  std::error_code error;
  const fs::path root = fs::canonical(attachments_dir(), error);
  if (error) return {};  // no attachments folder: no stored file to repair

  UniqueFilePaths names;
  for (const auto& [id, stored_path] : rows) {
    // The row may name a file the user keeps elsewhere; only files of our own folder are renamed.
    fs::path current = fs::canonical(stored_path, error);
    if (error || !path_lies_inside(current, root) || !fs::is_regular_file(current, error)) continue;
    auto name = repaired_name(current);
    if (!name) continue;
    fs::path candidate = current.parent_path() / *name;
    if (candidate == current) continue;
    auto target = move_to_free_name(current, candidate, names);
    if (!target) continue;

    Status done = update.reset();
    if (done) done = update.bind(1, target->string()).bind(2, id).run();
    if (!done) {
      // Keep file and row in step: the row still names the old path.
      (void)rename_no_replace(*target, current);
      return done;
    }
  }
  return {};
}

}  // namespace storage

std::optional<std::string> detail::detect_file_extension(std::string_view d) {
  if (bytes_at(d, 0, "%PDF-")) return "pdf";
  if (bytes_at(d, 0, "\x89PNG\r\n\x1a\n")) return "png";
  if (bytes_at(d, 0, "\xFF\xD8\xFF")) return "jpg";
  if (bytes_at(d, 0, "GIF87a") || bytes_at(d, 0, "GIF89a")) return "gif";
  bool riff = bytes_at(d, 0, "RIFF");
  if (riff && bytes_at(d, 8, "WEBP")) return "webp";
  if (bytes_at(d, 0, "BM")) return "bmp";
  if (riff && bytes_at(d, 8, "WAVE")) return "wav";
  if (riff && bytes_at(d, 8, "AVI ")) return "avi";
  if (bytes_at(d, 0, "OggS")) return "ogg";
  if (bytes_at(d, 0, "fLaC")) return "flac";
  if (bytes_at(d, 0, "ID3")) return "mp3";
  if (d.size() >= 2 && static_cast<unsigned char>(d[0]) == 0xFF && static_cast<unsigned char>(d[1]) >= 0xE0)
    return "mp3";
  if (bytes_at(d, 0, "\x1A\x45\xDF\xA3")) return "webm";
  // Rows below read only the major brand of an ISO media file (bytes 8 to 11).
  if (d.size() >= 12) {
    std::string_view brand = d.substr(8, 4);
    if (brand.substr(0, 3) == "3gp" && brand[3] >= '4' && brand[3] <= '9') return "3gp";
    if (brand == "M4A " || brand == "M4B " || brand == "M4P " || brand == "mp4a") return "m4a";
    if (brand == "M4V ") return "m4v";
    if (brand == "avc1" || brand == "iso2" || brand == "isom" || brand == "mp41" || brand == "mp42") return "mp4";
    if (brand == "qt  ") return "mov";
  }
  if (looks_like_text(d)) return "txt";
  return std::nullopt;
}

std::string detail::strip_uuid_prefix(std::string_view stem) {
  size_t underscore = stem.find('_');
  if (underscore == std::string_view::npos || underscore + 1 >= stem.size()) return std::string(stem);
  if (!is_uuid_text(stem.substr(0, underscore))) return std::string(stem);
  return std::string(stem.substr(underscore + 1));
}
