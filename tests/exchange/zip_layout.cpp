/*
 * Decodes an in-memory zip archive from its tail forwards, so the fixed-size end record must be
 * the last 22 bytes. That record gives the entry count and the directory's offset, and the loop
 * then walks the central headers one after another. For each one it jumps to the local header it
 * points at and copies that header's fields next to the central ones, so a caller can compare the
 * two.
 */
#include "exchange/zip_layout.h"

#include <stdexcept>

namespace {

// Reads a little-endian number of up to four bytes, starting from the highest byte. The bytes 50
// 4B 05 06 become 0x06054b50.
uint32_t get(const std::string& b, size_t at, int width) {
  if (at + width > b.size()) throw std::runtime_error("truncated zip");
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

ZipLayout read_zip_layout(const std::string& b) {
  if (b.size() < 22) throw std::runtime_error("too short");
  size_t end = b.size() - 22;
  if (get(b, end, 4) != 0x06054b50) throw std::runtime_error("no end record at the very end");
  ZipLayout layout;
  uint16_t count = static_cast<uint16_t>(get(b, end + 10, 2));
  layout.directory_offset = get(b, end + 16, 4);
  layout.archive_comment_length = static_cast<uint16_t>(get(b, end + 20, 2));
  size_t at = layout.directory_offset;
  for (uint16_t i = 0; i < count; ++i) {
    if (get(b, at, 4) != 0x02014b50) throw std::runtime_error("bad central header");
    ZipHeaderFields f;
    f.made_by = static_cast<uint16_t>(get(b, at + 4, 2));
    f.needed = static_cast<uint16_t>(get(b, at + 6, 2));
    f.flags = static_cast<uint16_t>(get(b, at + 8, 2));
    f.method = static_cast<uint16_t>(get(b, at + 10, 2));
    f.dos_time = static_cast<uint16_t>(get(b, at + 12, 2));
    f.dos_date = static_cast<uint16_t>(get(b, at + 14, 2));
    f.crc = get(b, at + 16, 4);
    f.compressed = get(b, at + 20, 4);
    f.uncompressed = get(b, at + 24, 4);
    uint16_t name_length = static_cast<uint16_t>(get(b, at + 28, 2));
    f.extra_length = static_cast<uint16_t>(get(b, at + 30, 2));
    f.comment_length = static_cast<uint16_t>(get(b, at + 32, 2));
    f.internal_attributes = static_cast<uint16_t>(get(b, at + 36, 2));
    f.external_attributes = get(b, at + 38, 4);
    f.local_offset = get(b, at + 42, 4);
    f.name = b.substr(at + 46, name_length);
    // The three variable parts follow the 46 fixed bytes, so a 13-byte name without extra field or
    // comment moves on by 59.
    at += 46 + name_length + f.extra_length + f.comment_length;

    size_t local = f.local_offset;
    if (get(b, local, 4) != 0x04034b50) throw std::runtime_error("bad local header");
    f.local_flags = static_cast<uint16_t>(get(b, local + 6, 2));
    f.local_method = static_cast<uint16_t>(get(b, local + 8, 2));
    f.local_crc = get(b, local + 14, 4);
    f.local_compressed = get(b, local + 18, 4);
    f.local_uncompressed = get(b, local + 22, 4);
    f.local_extra_length = static_cast<uint16_t>(get(b, local + 28, 2));
    layout.entries.push_back(f);
  }
  return layout;
}
