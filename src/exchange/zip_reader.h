#pragma once
// Reads zip archives through libarchive's seekable reader, which takes entry kinds and sizes from the
// central directory. libarchive has no lookup by name, so opening walks the headers once into an index;
// reading an entry walks a second handle forward to it (re-opened only when going backwards).
//
// Names come back in libarchive's form: UTF-8, with "\" turned into "/"; lookups compare in that form.
// An archive holding an entry whose compression method libarchive cannot decode (deflate64, the old
// PKZIP methods) fails to open, so it is refused before anything is extracted.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

struct archive;

struct ZipEntryInfo {
  std::string name;
  uint64_t size = 0;     // uncompressed size as the central directory states it
  bool regular = true;   // false for folders (also names ending in "/" or "\") and symbolic links
  size_t ordinal = 0;    // position in the archive
};

class ZipReader;

// The decompressed bytes of one entry. Valid until the next `open_entry` of its reader.
class ZipEntryReader {
 public:
  // Bytes read into `buffer`; 0 at the end. A CRC mismatch shows as an error of the last read.
  [[nodiscard]] Result<size_t> read(std::span<unsigned char> buffer);
  [[nodiscard]] const ZipEntryInfo& info() const { return info_; }

 private:
  friend class ZipReader;
  ZipEntryReader(archive* handle, bool* failed, ZipEntryInfo info)
      : handle_(handle), failed_(failed), info_(std::move(info)) {}
  archive* handle_;
  bool* failed_;  // tells the reader that its cursor must be re-opened
  ZipEntryInfo info_;
};

class ZipReader {
 public:
  // Takes ownership of `fd`, an open, seekable file.
  [[nodiscard]] static Result<std::unique_ptr<ZipReader>> open(int fd);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  [[nodiscard]] Result<ZipEntryInfo> lookup(std::string_view name) const;
  [[nodiscard]] Result<ZipEntryReader> open_entry(std::string_view name);
  [[nodiscard]] const std::vector<ZipEntryInfo>& entries() const { return entries_; }

 private:
  explicit ZipReader(int fd) : fd_(fd) {}
  [[nodiscard]] Status index();
  [[nodiscard]] Status reopen_cursor();

  int fd_;
  std::vector<ZipEntryInfo> entries_;
  std::unordered_map<std::string, size_t> by_name_;
  archive* cursor_ = nullptr;
  size_t cursor_next_ = 0;  // ordinal of the header the cursor reads next
  bool cursor_failed_ = false;
};

// Reads the rest of an entry whole, refusing one whose declared or actual size passes `limit` bytes.
[[nodiscard]] Result<std::string> read_whole_entry(ZipEntryReader& entry, uint64_t limit);
