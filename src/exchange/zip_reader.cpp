/*
 * Reads ZIP archives through libarchive over one file descriptor. Opening walks every header once
 * to record the entries and their names; open_entry() then moves a forward-only cursor to the
 * wanted entry and returns a ZipEntryReader that draws on that same cursor. An entry must
 * therefore be read before the next one is opened, and its reader must not outlive the ZipReader.
 * Entries opened in archive order share one pass, while going back starts the cursor again from
 * the first header.
 */
#include "exchange/zip_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace {

// libarchive converts entry names to the thread's locale; in the "C" locale a UTF-8 name cannot be
// converted and comes back null. Reading under C.UTF-8 (for this thread only) keeps names intact.
class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    // Created once and kept for the life of the process. If it can't be created, the thread's
    // locale stays as it was and the destructor has nothing to restore.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8LocaleScope() {
    if (previous_) uselocale(previous_);
  }
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t previous_ = nullptr;
};

std::string archive_text(archive* handle) {
  const char* text = handle ? archive_error_string(handle) : nullptr;
  std::string out = text ? text : "unknown archive error";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Applied to stored and requested names alike, so "a\b" and "a/b" find the same entry.
std::string lookup_key(std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

// The method named in libarchive's format name, "ZIP 2.0 (deflation)" -> "deflation".
std::string_view method_name(archive* handle) {
  const char* format = archive_format_name(handle);
  std::string_view text = format ? format : "";
  auto open = text.rfind('(');
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return text.substr(open + 1, close - open - 1);
}

// An empty method, which method_name() returns when the format text has no brackets, is not in the
// list and so counts as unsupported.
bool method_supported(std::string_view method) {
  static constexpr std::array<std::string_view, 7> decodable = {"uncompressed", "deflation", "bzip", "lzma",
                                                                "xz", "zstd", "ppmd-1"};
  return std::find(decodable.begin(), decodable.end(), method) != decodable.end();
}

Result<archive*> open_handle(int fd) {
  // Every handle reads through the same descriptor and moves its offset, so each new one has to
  // rewind first. Freeing a handle doesn't close the descriptor; ~ZipReader does.
  if (lseek(fd, 0, SEEK_SET) < 0) return fail("cannot seek in the file");
  archive* handle = archive_read_new();
  if (!handle) return fail("out of memory");
  archive_read_support_format_zip_seekable(handle);
  if (archive_read_open_fd(handle, fd, 64 * 1024) != ARCHIVE_OK) {
    // The error text belongs to the handle and must be copied before the handle is freed.
    std::string text = archive_text(handle);
    archive_read_free(handle);
    return fail(text);
  }
  return handle;
}

}  // namespace

Result<std::unique_ptr<ZipReader>> ZipReader::open(int fd) {
  // The reader owns `fd` from here on, so a failing index() closes it through the destructor.
  std::unique_ptr<ZipReader> reader(new ZipReader(fd));
  TRY(reader->index());
  return reader;
}

ZipReader::~ZipReader() {
  if (cursor_) archive_read_free(cursor_);
  close(fd_);
}

Status ZipReader::index() {
  Utf8LocaleScope locale;
  archive* handle = TRY(open_handle(fd_));
  // Failures set `status` and break instead of returning, so that the handle is freed on every way
  // out of the loop.
  Status status;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(handle, &entry);
    if (rc == ARCHIVE_EOF) break;
    // libarchive's codes fall with severity: warnings let the walk go on, and only failed or fatal
    // results end it.
    if (rc < ARCHIVE_WARN) {
      status = fail(archive_text(handle));
      break;
    }
    ZipEntryInfo info;
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    info.name = name ? name : "";
    // A size the header doesn't give is recorded as 0, so 0 doesn't prove that the entry is empty.
    info.size = archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
    auto type = archive_entry_filetype(entry);
    info.regular = type != AE_IFDIR && type != AE_IFLNK && !info.name.ends_with('/') && !info.name.ends_with('\\');
    // Equals the number of headers read before this one. open_entry() counts headers the same way,
    // so no entry may be left out of `entries_`.
    info.ordinal = entries_.size();
    std::string_view method = method_name(handle);
    if (!method_supported(method)) {
      status = fail(fmt::format("entry \"{}\" uses the compression method \"{}\", which is not supported",
                                info.name, method));
      break;
    }
    by_name_.emplace(lookup_key(info.name), info.ordinal);
    entries_.push_back(std::move(info));
  }
  archive_read_free(handle);
  return status;
}

Result<ZipEntryInfo> ZipReader::lookup(std::string_view name) const {
  auto it = by_name_.find(lookup_key(name));
  if (it == by_name_.end()) return fail("file not found in archive");
  return entries_[it->second];
}

Status ZipReader::reopen_cursor() {
  if (cursor_) archive_read_free(cursor_);
  // Cleared before the TRY: if opening fails, the destructor must not free the old handle a second
  // time.
  cursor_ = nullptr;
  cursor_ = TRY(open_handle(fd_));
  cursor_next_ = 0;
  cursor_failed_ = false;
  return {};
}

Result<ZipEntryReader> ZipReader::open_entry(std::string_view name) {
  ZipEntryInfo info = TRY(lookup(name));
  Utf8LocaleScope locale;
  // `cursor_next_` is the ordinal of the header to be read next. After entry 3 was opened it is 4:
  // opening 5 reads two more headers, while opening 3 again needs a fresh cursor.
  if (!cursor_ || cursor_failed_ || cursor_next_ > info.ordinal) TRY(reopen_cursor());
  while (cursor_next_ <= info.ordinal) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(cursor_, &entry);
    if (rc == ARCHIVE_EOF) return fail("file not found in archive");
    if (rc < ARCHIVE_WARN) {
      cursor_failed_ = true;
      return fail(archive_text(cursor_));
    }
    ++cursor_next_;
  }
  return ZipEntryReader(cursor_, &cursor_failed_, std::move(info));
}

Result<size_t> ZipEntryReader::read(std::span<unsigned char> buffer) {
  // Gives 0 at the end of the entry. Any negative code counts as a failure here, warnings
  // included, and marks the shared cursor so that the next open_entry() replaces it.
  la_ssize_t n = archive_read_data(handle_, buffer.data(), buffer.size());
  if (n < 0) {
    *failed_ = true;
    return fail(archive_text(handle_));
  }
  return static_cast<size_t>(n);
}

Result<std::string> read_whole_entry(ZipEntryReader& entry, uint64_t limit) {
  auto too_large = [&] {
    return fail(fmt::format("{} is larger than the limit of {} bytes", entry.info().name, limit));
  };
  // Refuses by the recorded size before anything is read, which also keeps the reserve() below
  // within the limit.
  if (entry.info().size > limit) return too_large();
  std::string text;
  text.reserve(static_cast<size_t>(entry.info().size));
  std::array<unsigned char, 64 * 1024> buffer;
  for (;;) {
    size_t n = TRY(entry.read(buffer));
    if (n == 0) return text;
    // Counts the real bytes, since the recorded size may be 0 or wrong. With a limit of 10 and 8
    // bytes held, 2 more pass and 3 are refused before being appended.
    if (text.size() + n > limit) return too_large();
    text.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
}
