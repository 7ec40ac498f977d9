/*
 * Writes one stored idea and its attachment files as a zip archive. The idea is read under the
 * database lock, then the attachments are streamed in, and each one that succeeds adds path
 * replacements and a map element. Only after that are the paths in the content rewritten and the
 * three JSON entries written, since they depend on which files made it in. The archive goes
 * through a replacement file, so it takes its final name in the last step.
 */
#include "exchange/vsq_export.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "canvas/access_policy.h"
#include "core/time.h"
#include "exchange/replacement_file.h"
#include "exchange/vsq_format.h"
#include "exchange/vsq_json.h"
#include "exchange/vsq_names.h"
#include "exchange/zip_writer.h"
#include "storage/file_io.h"
#include "storage/idea_store.h"

namespace {

// Looks only at the text of the path and touches no disk. Parent components are refused anywhere
// in it, and the file name must end in the extension, in upper or lower case.
Status check_destination_form(std::string_view output_path) {
  std::filesystem::path path(output_path);
  for (const auto& component : path)
    if (component == "..") return fail("Canvas export paths may not contain parent-directory components.");
  std::string name = path.filename().string();
  // A name that is nothing but the extension has its dot at 0 and is refused. For "a.VSQ" the dot
  // is at 1 and 5 - 1 = 4, so the length fits; setting bit 0x20 then turns each capital into its
  // small letter.
  auto dot = name.rfind('.');
  bool is_vsq = dot != std::string::npos && dot != 0 && name.size() - dot == 4 &&
                (name[dot + 1] | 0x20) == 'v' && (name[dot + 2] | 0x20) == 's' && (name[dot + 3] | 0x20) == 'q';
  if (!is_vsq) return fail("Canvas exports are limited to .vsq destinations.");
  return {};
}

std::string backslashes_to_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Streams one file into a new entry. Ok(false) when the file cannot be read: the entry is then dropped
// and `skip_reason` says why.
Result<bool> write_attachment_entry(ZipWriter& writer, const std::string& entry_name, const std::string& file_path,
                                    std::string& skip_reason) {
  int fd = open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    skip_reason = errno_text(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // The source is opened before the entry is started, so a file that cannot be opened leaves
  // nothing to abandon in the archive.
  if (auto started = writer.start_entry(entry_name); !started) return fail("Zip error: " + started.error());
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      skip_reason = errno_text(errno);
      // A read error costs only this attachment, while a write error below ends the export,
      // because the archive itself can no longer be completed.
      writer.abandon_entry();
      return false;
    }
    if (n == 0) break;
    if (auto written = writer.write(std::span(buffer.data(), static_cast<size_t>(n))); !written)
      return fail("Zip write error: " + written.error());
  }
  if (auto finished = writer.finish_entry(); !finished) return fail("Zip write error: " + finished.error());
  return true;
}

Status write_json_entry(ZipWriter& writer, const char* name, const Json& value) {
  if (auto started = writer.start_entry(name); !started) return fail("Zip error: " + started.error());
  if (auto written = writer.write(write_pretty_sorted_json(value)); !written)
    return fail("Zip write error: " + written.error());
  if (auto finished = writer.finish_entry(); !finished) return fail("Zip write error: " + finished.error());
  return {};
}

}  // namespace

Status write_vsq_archive(Guarded<Database>& db, std::string_view idea_id, std::string_view output_path) {
  Idea idea;
  {
    // The guard lives only in this block; widening the block would hold the database during the
    // file work below.
    auto held = TRY(db.lock());
    idea = TRY(get_idea_with_attachments(*held, idea_id));
  }

  // This runs on the path as given, before the parent is resolved, because resolving would make
  // any ".." disappear from view.
  TRY(check_destination_form(output_path));
  std::filesystem::path parent = TRY(canonicalize_parent_dir(output_path));
  std::filesystem::path destination = parent / std::filesystem::path(output_path).filename();
  TRY(check_destination_inside(destination, parent, "export"));

  auto file = with_prefix(ReplacementFile::create(destination), "Failed to create file: ");
  if (!file) return fail(file.error());
  ZipWriter writer(**file, std::chrono::system_clock::now());

  Result<Json> parsed = parse_json_document(idea.content);
  // Stored text that does not parse as JSON is exported as an object with that text under "text",
  // so the steps below can treat both kinds alike.
  Json content = parsed ? std::move(*parsed) : wrap_plain_content(idea.content);

  std::vector<PathReplacement> replacements;
  Json map = Json::array();
  for (const Attachment& attachment : idea.attachments) {
    std::string entry_name = attachment_entry_name(attachment.id, attachment.file_path);
    std::string skip_reason;
    bool written = TRY(write_attachment_entry(writer, entry_name, attachment.file_path, skip_reason));
    if (!written) {
      std::fprintf(stderr, "%s\n", fmt::format("Skipping attachment {}: {}", attachment.file_path, skip_reason).c_str());
      continue;
    }
    std::string slashed = backslashes_to_slashes(attachment.file_path);
    // The content may spell a path with either slash, so both forms map to the entry. A path
    // without backslashes simply yields the same pair twice.
    replacements.push_back({attachment.file_path, entry_name});
    replacements.push_back({slashed, entry_name});
    if (content.is_object()) {
      auto cover = content.find("coverImage");
      if (cover != content.end() && cover->is_string()) {
        const std::string& value = cover->get_ref<const std::string&>();
        // The cover is compared as a whole value with slashes evened out, so "a\b.png" matches a
        // stored "a/b.png".
        if (value == attachment.file_path || backslashes_to_slashes(value) == slashed) *cover = entry_name;
      }
    }
    Json element = Json::object();
    element["attachmentId"] = attachment.id;
    element["fileType"] = attachment.file_type;
    element["originalPath"] = attachment.file_path;
    element["zipPath"] = entry_name;
    map.push_back(std::move(element));
  }
  // The text is rewritten once, after the loop, with the pairs of all attachments that were
  // written; skipped ones added no pair.
  if (content.is_object()) {
    auto text = content.find("text");
    if (text != content.end() && text->is_string())
      *text = replace_paths(text->get_ref<const std::string&>(), replacements);
  }

  // The manifest reads the canvas name from the content, so it must be built before the content is
  // moved into the record below.
  TRY(write_json_entry(writer, manifest_entry, build_manifest(content, now_rfc3339())));
  Json record = Json::object();
  record["content"] = std::move(content);
  record["createdAt"] = idea.created_at;
  record["groupId"] = or_null(idea.group_id);
  record["id"] = idea.id;
  record["updatedAt"] = idea.updated_at;
  TRY(write_json_entry(writer, idea_entry, record));
  TRY(write_json_entry(writer, attachment_map_entry, map));

  // The archive must be finished before the commit puts it in place. An early return from either
  // step leaves the removal of the temporary file to the destructor.
  if (auto finished = writer.finish(); !finished) return fail("Zip finish error: " + finished.error());
  if (auto committed = (*file)->commit(); !committed) return fail("Zip finish error: " + committed.error());
  return {};
}
