#pragma once
// Reads the header fields of a zip archive byte by byte, to check what the writer put there.
#include <cstdint>
#include <string>
#include <vector>

struct ZipHeaderFields {
  std::string name;
  uint16_t made_by = 0;
  uint16_t needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t uncompressed = 0;
  uint16_t extra_length = 0;
  uint16_t comment_length = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  uint32_t local_offset = 0;
  // The local header's own copies.
  uint16_t local_flags = 0;
  uint16_t local_method = 0;
  uint32_t local_crc = 0;
  uint32_t local_compressed = 0;
  uint32_t local_uncompressed = 0;
  uint16_t local_extra_length = 0;
};

struct ZipLayout {
  std::vector<ZipHeaderFields> entries;
  uint16_t archive_comment_length = 0;
  uint64_t directory_offset = 0;
};

// Throws std::runtime_error when the bytes are not a zip archive without comment.
[[nodiscard]] ZipLayout read_zip_layout(const std::string& bytes);
