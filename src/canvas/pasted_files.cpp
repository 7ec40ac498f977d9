/*
 * Writes, copies and deletes files in the paste-temp folder. Both ways of adding a file first
 * create and resolve the folder, then build a fresh name in it and check that the destination lies
 * inside before writing. Deleting by path resolves the path and the folder before comparing them,
 * so links and ".." can't disguise where a file is. The clean-up goes by modification time, which
 * is why staging gives its copy a new one.
 */
#include "canvas/pasted_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "canvas/access_policy.h"
#include "core/base64.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "storage/file_io.h"
#include "storage/file_names.h"

namespace fs = std::filesystem;

namespace {

// Creation has to come first, because fs::canonical fails on a path that doesn't exist. Callers
// compare and return paths built on this resolved form.
Result<fs::path> prepared_paste_temp_dir() {
  std::error_code error;
  fs::create_directories(paste_temp_dir(), error);
  if (error) return fail("Failed to create temp dir: " + system_error_text(error));
  fs::path canonical = fs::canonical(paste_temp_dir(), error);
  if (error) return fail("Failed to resolve temp dir: " + system_error_text(error));
  return canonical;
}

std::string temp_name(std::string_view original) { return new_uuid_v4() + "_" + safe_file_name(original); }

// Whole nanoseconds let ages be compared exactly: 2 s and 5 ns give 2,000,000,005.
int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

}  // namespace

Json to_json(const StagedUserFile& staged) { return Json{{"path", staged.path}, {"name", staged.name}}; }

Result<std::string> save_pasted_file(std::string_view data, std::string_view filename) {
  fs::path folder = TRY(prepared_paste_temp_dir());
  fs::path path = folder / temp_name(filename);
  TRY(check_destination_inside(path, folder, "save pasted file"));
  auto bytes = base64_decode(data);
  // Decoding comes before the write, so bad base64 leaves no file behind.
  if (!bytes) return fail("Invalid base64 data: " + bytes.error());
  if (auto written = write_file_bytes(path, *bytes); !written) return fail("Failed to write temp file: " + written.error());
  return path.string();
}

Result<StagedUserFile> stage_user_file_for_attachment(std::string_view path) {
  // Success here means no copy is made, and the name is the one the file has on disk. A failure is
  // not reported; the path is then treated as a file from elsewhere.
  if (auto managed = resolve_app_data_path(path, "stage attachment"))
    return StagedUserFile{managed->string(), decode_utf8_replacing(managed->filename().native())};

  fs::path source = TRY(canonicalize_existing_file(path));
  std::string name = decode_utf8_replacing(source.filename().native());
  if (name.empty()) name = "attachment";
  fs::path folder = TRY(prepared_paste_temp_dir());
  fs::path destination = unique_file_path(folder / temp_name(name));
  TRY(check_destination_inside(destination, folder, "stage attachment"));

  std::error_code error;
  // With copy_options::none an existing destination is an error, so the copy never replaces a
  // file.
  fs::copy_file(source, destination, fs::copy_options::none, error);
  if (error)
    return fail(fmt::format("Failed to stage attachment '{}': {}", source.string(), system_error_text(error)));
  // The error is not looked at: a copy that could not be dated is still staged.
  fs::last_write_time(destination, fs::file_time_type::clock::now(), error);
  return StagedUserFile{destination.string(), name};
}

Status delete_pasted_file(std::string_view path) {
  std::error_code error;
  fs::path canonical = fs::canonical(fs::path(path), error);
  // Checked before the folder is resolved, so a file already gone succeeds even when the folder is
  // gone too.
  if (error) return {};
  fs::path folder = fs::canonical(paste_temp_dir(), error);
  if (error) return fail("Failed to canonicalize paste-temp dir: " + system_error_text(error));
  if (!path_lies_inside(canonical, folder))
    return fail(fmt::format("Refusing to delete '{}': outside paste-temp directory", path));
  // ENOENT means the file vanished after it was resolved, which is the result wanted.
  if (::unlink(canonical.c_str()) != 0 && errno != ENOENT) return fail("Failed to delete temp file: " + errno_text(errno));
  return {};
}

Result<uint32_t> cleanup_paste_temp_dir(uint64_t max_age_secs) {
  const fs::path folder = paste_temp_dir();
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return 0u;
  timespec now_time;
  ::clock_gettime(CLOCK_REALTIME, &now_time);
  const int64_t now = nanoseconds(now_time);
  // An age limit beyond the clock's range can never be exceeded.
  constexpr uint64_t max_seconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;
  // The limit is 9,223,372,036 seconds; without it the multiplication below could overflow the
  // signed 64-bit range.
  if (max_age_secs > max_seconds) max_age_secs = max_seconds;
  const int64_t max_age = static_cast<int64_t>(max_age_secs) * 1'000'000'000;

  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return fail("Failed to read paste-temp dir: " + system_error_text(error));
  uint32_t removed = 0;
  // A read error partway ends the walk, and the files removed so far are still counted and
  // returned as a success.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path path = it->path();
    // lstat looks at the entry itself, so a link counts as a link and is skipped; stat would
    // report the file it points to.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const int64_t modified = nanoseconds(info.st_mtim);
    // The test for a future date comes first and keeps the subtraction from going negative. At a
    // limit of 60 s, an age of 60 s stays and one nanosecond more is deleted.
    if (modified > now || now - modified <= max_age) continue;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
    } else {
      fmt::print(stderr, "[paste-temp cleanup] Failed to delete {}: {}\n", path.string(), errno_text(errno));
    }
  }
  return removed;
}
