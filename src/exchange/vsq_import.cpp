/*
 * Turns a canvas archive into a stored idea with its attachments. The three JSON documents are
 * read first, then the attachment map is planned, the free space checked, the files extracted to a
 * private staging folder and renamed into the attachments folder. The content is rewritten to the
 * paths the files really got, and the database rows come last. Each stage fills the state the next
 * one reads, so the order is fixed. Stages that fail remove what was put on disk up to then, and
 * an exception leads to one common clean-up.
 */
#include "exchange/vsq_import.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "canvas/idea_commands.h"
#include "core/text_decoding.h"
#include "exchange/import_staging.h"
#include "exchange/imported_tiles.h"
#include "exchange/vsq_format.h"
#include "exchange/vsq_json.h"
#include "exchange/vsq_names.h"
#include "exchange/zip_reader.h"
#include "core/utf8.h"
#include "storage/file_io.h"
#include "storage/file_names.h"
#include "storage/idea_store.h"

namespace fs = std::filesystem;

namespace {

// The cancel test and the progress step run once per piece, so this bounds how much is copied
// between two cancel tests.
constexpr size_t piece_size = 64 * 1024;
// Limits the search for a free name when other files keep taking the chosen one; after that the
// import fails.
constexpr int rename_attempts = 100;
constexpr size_t max_file_type_length = 500;
// An exported map names each entry once; one entry named over and over would be copied once per name.
constexpr size_t max_names_per_entry = 8;

// One accepted element of the attachment map. The final path is only the first choice: the move
// may settle on another name, and that one is what gets stored.
struct PlannedAttachment {
  std::string zip_path;
  fs::path wanted_path;  // the cleaned name in the attachments folder, before it was made unique
  fs::path final_path;
  std::string file_type;
  fs::path staging_path;
  uint64_t size = 0;
};

struct ExtractOutcome {
  uint64_t copied = 0;
  bool overran = false;  // the entry gave more bytes than it declared; copying stopped there
};

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// A file that is already gone is no error here: after a move, the staged paths still listed no
// longer exist. Other failures are logged and the remaining files are still tried.
void remove_imported_files(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    if (unlink(file.c_str()) != 0 && errno != ENOENT)
      log_line(fmt::format("Failed to clean imported attachment {}: {}", file.string(), errno_text(errno)));
  }
}

void remove_staging_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Holds the state of a single import and is meant for one run. Extracted records are pointers into
// the planned list, so that list must not change once extraction starts. Extracted records and
// final texts are matched by index, which holds because the moves follow the order of extraction
// and any failed move ends the import.
class Import {
 public:
  Import(const ImportContext& context, std::string import_id) : context_(context), id_(std::move(import_id)) {}

  Result<Idea> run(const ImportRequest& request);
  // After an exception: nothing of this import may stay on disk.
  void discard() noexcept {
    // The staging path stays empty until it has been chosen, so an exception before that finds no
    // folder to remove.
    try {
      remove_imported_files(moved_);
      remove_imported_files(staged_);
      if (!staging_.empty()) remove_staging_folder(staging_);
    } catch (...) {
    }
  }

 private:
  Status cancel_test(ImportCheckpoint point) {
    // The hook runs before the test, so a cancellation it makes is seen by this same test.
    if (context_.before_cancel_test) context_.before_cancel_test(point);
    return check_import_cancelled(context_.cancelled_imports, id_);
  }
  // The total is 0 until the plan has added up the sizes, so the starting event reports 0 of 0.
  void progress(ImportPhase phase, uint64_t completed, const std::optional<std::string>& file = std::nullopt) {
    emit_import_progress(context_.host, id_, phase, completed, total_, file);
  }
  // A written piece: announced when the interval since the last announced piece has passed, else kept
  // until a later piece or the end of the extraction announces it.
  void piece_progress(const std::string& zip_path) {
    auto now = context_.clock();
    // With an interval of 100 ms, pieces at 0, 40 and 110 ms are sent, kept and sent; the last one
    // also clears the kept piece.
    if (last_piece_sent_ && now - *last_piece_sent_ < context_.progress_interval) {
      unsent_piece_ = zip_path;
      return;
    }
    last_piece_sent_ = now;
    unsent_piece_.reset();
    progress(ImportPhase::extracting, completed_, zip_path);
  }
  void flush_piece_progress() {
    // Without this, a final piece that came too soon after the previous event would leave the
    // reported count short of the total.
    if (unsent_piece_) progress(ImportPhase::extracting, completed_, *unsent_piece_);
    unsent_piece_.reset();
  }
  // Failures while staging: the staged files, then the staging folder, go.
  std::unexpected<std::string> fail_staged(std::string text) {
    remove_imported_files(staged_);
    remove_staging_folder(staging_);
    return fail(std::move(text));
  }
  // Files already renamed into the attachments folder are outside the staging folder, so they need
  // their own removal before the staged ones.
  std::unexpected<std::string> fail_moved(std::string text) {
    remove_imported_files(moved_);
    return fail_staged(std::move(text));
  }

  Result<std::string> read_document(ZipReader& reader, const char* name, uint64_t limit, const char* missing_text);
  Status plan(ZipReader& reader, const Json& map);
  Status extract(ZipReader& reader);
  Result<ExtractOutcome> extract_import_entry(ZipEntryReader& entry, const PlannedAttachment& record);
  Status move_into_place();
  Json rewritten_content(const Json& idea_document) const;
  Result<Idea> store(const std::string& content_text, const std::optional<std::string>& group_id);

  // Kept by reference, so the context must outlive this object.
  const ImportContext& context_;
  std::string id_;
  fs::path attachments_;
  fs::path staging_;
  std::vector<PlannedAttachment> planned_;
  std::vector<fs::path> staged_;
  std::vector<const PlannedAttachment*> extracted_;
  std::vector<fs::path> moved_;
  std::vector<std::string> final_texts_;  // per extracted record, where it really went
  UniqueFilePaths names_;  // final paths handed out by this import
  std::optional<std::chrono::steady_clock::time_point> last_piece_sent_;
  std::optional<std::string> unsent_piece_;  // the zip path of the last piece not yet announced
  uint64_t total_ = 0;
  uint64_t completed_ = 0;
};

// The whole text of one JSON entry; "{missing_text}" or "Read error: {}".
Result<std::string> Import::read_document(ZipReader& reader, const char* name, uint64_t limit,
                                          const char* missing_text) {
  // Any failure to open the entry is reported as a missing document, whatever the reader's own
  // error says.
  auto entry = reader.open_entry(name);
  if (!entry) return fail(missing_text);
  std::string text = TRY(with_prefix(read_whole_entry(*entry, limit), "Read error: "));
  if (!is_utf8(text)) return fail("Read error: stream did not contain valid UTF-8");
  return text;
}

// Turns the map into the planned list and the byte total without writing a file. The caller just
// passes an error on, so each failing branch here removes the staging folder itself. Elements
// without a usable "zipPath" and names absent from the archive are skipped, not refused.
Status Import::plan(ZipReader& reader, const Json& map) {
  std::unordered_map<size_t, size_t> names_of_entry;  // by the entry's place in the archive
  for (const Json& element : map) {
    if (auto cancelled = cancel_test(ImportCheckpoint::planning); !cancelled) {
      remove_staging_folder(staging_);
      return cancelled;
    }
    std::string zip_path, file_type = "file";
    if (element.is_object()) {
      if (auto it = element.find("zipPath"); it != element.end() && it->is_string()) zip_path = it->get<std::string>();
      // A type is a short word; a longer text is no type (it would be stored and listed with the idea).
      if (auto it = element.find("fileType");
          it != element.end() && it->is_string() && it->get_ref<const std::string&>().size() <= max_file_type_length)
        file_type = it->get<std::string>();
    }
    if (zip_path.empty()) continue;
    if (!is_safe_attachment_zip_path(zip_path)) {
      remove_staging_folder(staging_);
      return fail("Invalid attachment path in .vsq file");
    }
    std::string clean = safe_file_name(imported_file_name(zip_path));
    PlannedAttachment record;
    record.zip_path = zip_path;
    record.wanted_path = attachments_ / clean;
    record.final_path = names_.choose(record.wanted_path);
    record.file_type = file_type;
    // The running number keeps equal names apart in staging: two files cleaned to "a.png" become
    // "0-a.png" and "1-a.png".
    record.staging_path = staging_ / fmt::format("{}-{}", planned_.size(), clean);
    auto info = reader.lookup(zip_path);
    if (!info) {
      log_line(fmt::format("Skipping missing attachment {}: {}", zip_path, info.error()));
      continue;
    }
    if (!info->regular) {
      remove_staging_folder(staging_);
      return fail("Invalid attachment entry in .vsq file");
    }
    // Counted by entry, not by text: the "/" and "\" spellings of one name find the same entry.
    if (++names_of_entry[info->ordinal] > max_names_per_entry) {
      remove_staging_folder(staging_);
      return fail(fmt::format("Invalid attachment map: an attachment is named more than {} times", max_names_per_entry));
    }
    record.size = info->size;
    // An entry counts once for each name, since it is copied once for each: 10 bytes under 3 names
    // need 30.
    total_ = saturating_add(total_, info->size);
    planned_.push_back(std::move(record));
  }
  return {};
}

// Copies one entry to its staging file, and only the returned outcome tells whether the size held.
// It removes nothing on failure; the caller does that.
Result<ExtractOutcome> Import::extract_import_entry(ZipEntryReader& entry, const PlannedAttachment& record) {
  const std::string staging_text = record.staging_path.string();
  int fd = open(record.staging_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(fmt::format("Failed to create {}: {}", staging_text, errno_text(errno)));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  std::vector<unsigned char> buffer(piece_size, 0);
  ExtractOutcome outcome;
  for (;;) {
    // Tested before each read, including the one that finds the end, so a cancelled entry is never
    // reported as complete.
    TRY(cancel_test(ImportCheckpoint::piece));
    auto n = entry.read(buffer);
    if (!n) return fail(fmt::format("Failed to read {}: {}", record.zip_path, n.error()));
    if (*n == 0) {
      if (fsync(fd) != 0) return fail(fmt::format("Failed to finish {}: {}", staging_text, errno_text(errno)));
      return outcome;
    }
    // Never write past the declared size: the free-space test trusted it.
    if (*n > record.size - outcome.copied) {
      outcome.overran = true;
      return outcome;
    }
    for (size_t done = 0; done < *n;) {
      // A write may take only part of the piece, so the loop goes on from where it stopped.
      ssize_t written = write(fd, buffer.data() + done, *n - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        return fail(fmt::format("Failed to write {}: {}", staging_text, errno_text(errno)));
      }
      done += static_cast<size_t>(written);
    }
    outcome.copied += *n;
    completed_ = saturating_add(completed_, *n);
    piece_progress(record.zip_path);
  }
}

Status Import::extract(ZipReader& reader) {
  for (const PlannedAttachment& record : planned_) {
    if (auto cancelled = cancel_test(ImportCheckpoint::entry); !cancelled) return fail_staged(cancelled.error());
    auto entry = reader.open_entry(record.zip_path);
    if (!entry) return fail_staged(fmt::format("Failed to extract {}: {}", record.zip_path, entry.error()));
    if (!entry->info().regular) return fail_staged("Invalid attachment entry in .vsq file");
    // Listed before the file is created, so that a half-written file is removed too when the copy
    // fails.
    staged_.push_back(record.staging_path);
    auto outcome = extract_import_entry(*entry, record);
    if (!outcome) return fail_staged(fmt::format("Failed to extract {}: {}", record.zip_path, outcome.error()));
    // An entry that ends early fails as well: 90 bytes copied of 100 declared is a mismatch
    // without an overrun.
    if (outcome->overran || outcome->copied != record.size)
      return fail_staged("Attachment size changed during .vsq import.");
    extracted_.push_back(&record);
  }
  flush_piece_progress();
  return {};
}

// Renames each staged file to its final name. A failure or cancellation part way takes back the
// files already moved, so the import brings in all of its files or none.
Status Import::move_into_place() {
  for (const PlannedAttachment* record : extracted_) {
    if (auto cancelled = cancel_test(ImportCheckpoint::move); !cancelled) return fail_moved(cancelled.error());
    fs::path target = record->final_path;
    std::error_code error;
    for (int attempt = 0; attempt < rename_attempts; ++attempt) {
      // The rename refuses to replace a file, so one that appeared since planning is kept. A taken
      // name leads to a new choice from the wanted path, and any other error ends the loop at
      // once.
      error = rename_no_replace(record->staging_path, target);
      if (error != std::errc::file_exists) break;
      target = names_.choose(record->wanted_path);
    }
    if (error) return fail_moved("Failed to finalize imported attachment: " + system_error_text(error));
    // The target is recorded rather than the planned path, since clean-up and stored content need
    // the name really used.
    moved_.push_back(target);
    final_texts_.push_back(decode_utf8_replacing(target.string()));
  }
  return {};
}

Json Import::rewritten_content(const Json& idea_document) const {
  // This default stands when the document is no object or has no "content"; a null content becomes
  // an object without text instead. A bare number such as 5 ends up as the text "5".
  Json content = empty_idea_content();
  if (idea_document.is_object()) {
    if (auto it = idea_document.find("content"); it != idea_document.end()) content = *it;
  }
  // Content that is no object cannot carry the trust flags; it is kept as the canvas text.
  if (content.is_null()) content = Json::object();
  else if (content.is_string()) content = wrap_plain_content(content.get<std::string>());
  else if (!content.is_object()) content = wrap_plain_content(write_compact_sorted_json(content));

  std::vector<PathReplacement> replacements;
  // Needs the final texts, so this can run only after the moves.
  for (size_t i = 0; i < extracted_.size(); ++i) replacements.push_back({extracted_[i]->zip_path, final_texts_[i]});
  auto text = content.find("text");
  if (text != content.end() && text->is_string())
    *text = replace_paths(text->get_ref<const std::string&>(), replacements);
  auto cover = content.find("coverImage");
  if (cover != content.end() && cover->is_string()) {
    // The cover must equal an archive path in full. When several records share that path, the
    // first one wins.
    for (const PathReplacement& r : replacements) {
      if (cover->get_ref<const std::string&>() == r.from) {
        *cover = r.to;
        break;
      }
    }
  }
  // Set whatever the archive says, so a file cannot bring its own trust in remote images along.
  content["remoteImagesTrusted"] = false;
  text = content.find("text");
  if (text != content.end() && text->is_string()) {
    // Stored as the page will hold it: no tile of a file has local access.
    *text = without_tile_local_access(text->get_ref<const std::string&>());
    // Tested on the rewritten text, the same text that will be stored.
    if (has_browser_tile_markers(text->get_ref<const std::string&>())) content["browserTilesTrusted"] = false;
  }
  return content;
}

// Holds the database lock until it returns. Until the idea is inserted, a failure removes the
// moved files, the staging folder being gone already. Once the idea exists, an attachment row that
// fails is only logged and the idea is still returned without it.
Result<Idea> Import::store(const std::string& content_text, const std::optional<std::string>& group_id) {
  auto held = context_.db.lock();
  if (!held) {
    remove_imported_files(moved_);
    return fail(held.error());
  }
  auto idea = insert_idea(**held, content_text, group_id);
  if (!idea) {
    remove_imported_files(moved_);
    return fail(idea.error());
  }
  for (size_t i = 0; i < extracted_.size(); ++i) {
    auto row = insert_attachment_record(**held, idea->id, final_texts_[i], extracted_[i]->file_type);
    if (row) idea->attachments.push_back(std::move(*row));
    else log_line(fmt::format("Failed to insert attachment record: {}", row.error()));
  }
  emit_idea_created(context_.host, *idea);
  progress(ImportPhase::complete, total_);
  return idea;
}

Result<Idea> Import::run(const ImportRequest& request) {
  TRY(cancel_test(ImportCheckpoint::start));
  progress(ImportPhase::starting, 0);

  int fd = open(request.input_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Failed to open file: " + errno_text(errno));
  auto reader = with_prefix(ZipReader::open(fd), "Invalid .vsq file: ");
  if (!reader) return fail(reader.error());

  std::string manifest_text =
      TRY(read_document(**reader, manifest_entry, manifest_size_limit, "Missing manifest.json in .vsq file"));
  Json manifest = TRY(with_prefix(parse_json_document(manifest_text), "Invalid manifest: "));
  // The end iterator only fills the place for other types; the condition below tests for an object
  // first and so never compares it then.
  auto format = manifest.is_object() ? manifest.find("format") : manifest.end();
  if (!manifest.is_object() || format == manifest.end() || *format != "vsq") return fail("Not a valid .vsq file");

  std::string map_text =
      TRY(read_document(**reader, attachment_map_entry, attachment_map_size_limit, "Missing attachment-map.json"));
  Json map = TRY(with_prefix(parse_json_document(map_text), "Invalid attachment map: "));
  if (!map.is_array())
    return fail(fmt::format("Invalid attachment map: invalid type: {}, expected a sequence", json_type_name(map)));

  // All three documents are read and parsed before any folder is made, so a malformed archive
  // leaves nothing on disk.
  std::string idea_text = TRY(read_document(**reader, idea_entry, idea_size_limit, "Missing idea.json"));
  Json idea_document = TRY(with_prefix(parse_json_document(idea_text), "Invalid idea data: "));

  attachments_ = attachments_dir();
  std::error_code ignored;
  // An error here can be ignored because the call for the staging folder creates missing parents
  // too and reports its failure.
  fs::create_directories(attachments_, ignored);
  staging_ = new_import_staging_path(attachments_);
  std::error_code staging_error;
  fs::create_directories(staging_, staging_error);
  if (staging_error) return fail("Failed to prepare import staging: " + system_error_text(staging_error));

  TRY(plan(**reader, map));
  // Comes after the plan, which supplies the total, and before the first attachment byte is
  // written.
  if (auto space = check_import_disk_space(attachments_, total_, context_.free_space); !space) {
    remove_staging_folder(staging_);
    return fail(space.error());
  }
  progress(ImportPhase::extracting, 0);
  TRY(extract(**reader));
  TRY(move_into_place());
  remove_staging_folder(staging_);
  std::string content_text = write_compact_sorted_json(rewritten_content(idea_document));
  // No cancel test follows the moves, so from here the import runs on to success or failure.
  progress(ImportPhase::finalizing, total_);
  return store(content_text, request.group_id);
}

}  // namespace

// The guard is made first and so outlives the import that uses its id. Ordinary errors have
// cleaned up by the time they are returned; only an exception needs the discard, after which it
// goes on to the caller.
Result<Idea> import_vsq_archive(const ImportContext& context, const ImportRequest& request) {
  ImportSlotGuard guard(context.cancelled_imports, resolve_import_id(request.import_id));
  Import import(context, guard.import_id());
  try {
    return import.run(request);
  } catch (...) {
    import.discard();
    throw;
  }
}
