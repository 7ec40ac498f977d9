#pragma once
// A small zip writer over zlib for the fixed layout of canvas files: every entry deflated at level 6,
// one modification time in MS-DOS form, Unix host with mode 0644, the UTF-8 flag only for non-ASCII
// names, no extra fields, no comments, no data descriptors, no Zip64. Sizes and the CRC are patched
// into each local header once the entry is finished. A value that does not fit its 16- or 32-bit field
// fails the call instead of being written wrapped.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// Where the archive's bytes go. Writes are positional so local headers can be patched afterwards.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  [[nodiscard]] virtual Status write_at(uint64_t offset, std::span<const unsigned char> bytes) = 0;
  // Cuts the output at `size` (drops what an abandoned entry left beyond the end).
  [[nodiscard]] virtual Status truncate(uint64_t size) = 0;
};

// The largest values the writer puts into its fields. The all-ones values mean "see the Zip64 record",
// so they are out of reach too. Tests lower the limits to reach the overflow paths.
struct ZipLimits {
  uint64_t max_u32 = 0xFFFFFFFEull;
  uint64_t max_u16 = 0xFFFEull;
};

// MS-DOS date and time of a UTC time; 1980-01-01 00:00:00 when the year is outside 1980..2107.
struct DosTime {
  uint16_t time = 0;
  uint16_t date = (1 << 5) | 1;
};

class ZipWriter {
 public:
  ZipWriter(ZipSink& sink, std::chrono::system_clock::time_point modified, ZipLimits limits = {});
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  [[nodiscard]] Status start_entry(std::string_view name);
  [[nodiscard]] Status write(std::span<const unsigned char> bytes);
  [[nodiscard]] Status write(std::string_view bytes) {
    return write({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  }
  [[nodiscard]] Status finish_entry();
  // Forgets the open entry; the next entry (or the central directory) is written over its bytes.
  void abandon_entry();
  // Writes the central directory and the end record.
  [[nodiscard]] Status finish();

 private:
  struct Entry {
    std::string name;
    uint64_t header_offset = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
  };
  [[nodiscard]] Status emit(std::span<const unsigned char> bytes);
  [[nodiscard]] Status deflate_step(int flush);
  [[nodiscard]] Status check_u32(uint64_t value, std::string_view what) const;

  ZipSink& sink_;
  DosTime time_;
  ZipLimits limits_;
  z_stream stream_{};
  bool stream_ready_ = false;
  bool entry_open_ = false;
  Entry current_;
  uint64_t offset_ = 0;
  std::vector<Entry> entries_;
  std::vector<unsigned char> out_;
};

// For the tests of zip_writer.cpp only.
namespace detail {

[[nodiscard]] DosTime dos_time_utc(std::chrono::system_clock::time_point when);

}  // namespace detail
