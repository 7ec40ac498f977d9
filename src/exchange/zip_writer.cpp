/*
 * Archives are written as one stream of entries: start_entry emits a local header with zeros for
 * the CRC and sizes, write pushes data through zlib and emits what comes out, and finish_entry
 * drains the stream and goes back to fill in the header. offset_ is the append position these
 * steps share, and only the header patch writes elsewhere. Finished entries gather in entries_,
 * from which finish builds the central directory. A single deflate stream and output buffer serve
 * all entries, so just one entry can be open at a time.
 */
#include "exchange/zip_writer.h"

#include <fmt/format.h>

#include <ctime>

namespace {

constexpr uint16_t version_needed = 20;                 // deflate
constexpr uint16_t version_made_by = (3 << 8) | 20;      // Unix host, format 2.0
// The upper 16 bits of the external attributes hold the Unix mode: 0x81A4 is octal 100644, a
// regular file with rw-r--r--.
constexpr uint32_t regular_file_0644 = 0x81A40000u;
constexpr uint16_t utf8_name_flag = 1 << 11;
constexpr uint16_t method_deflate = 8;
constexpr int deflate_level = 6;
constexpr size_t out_chunk = 64 * 1024;

// Little-endian: 0x4b50 becomes the bytes 50 4b. Higher bits are dropped silently, so ranges must
// be checked before a value gets here.
void put16(std::vector<unsigned char>& out, uint64_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& out, uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
void put_text(std::vector<unsigned char>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

bool has_non_ascii(std::string_view name) {
  for (unsigned char c : name)
    if (c >= 0x80) return true;
  return false;
}

}  // namespace

DosTime detail::dos_time_utc(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  int year = tm.tm_year + 1900;
  // The year field has seven bits counted from 1980, so 2107 (127) is the last year that fits.
  if (year < 1980 || year > 2107) return {};
  DosTime dos;
  // Seconds are halved to fit five bits, so 30 and 31 both become 15. For 2024-03-15 13:45:30 the
  // time is 0x6DAF and the date, with year 44, is 0x586F.
  dos.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  dos.date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return dos;
}

ZipWriter::ZipWriter(ZipSink& sink, std::chrono::system_clock::time_point modified, ZipLimits limits)
    : sink_(sink), time_(detail::dos_time_utc(modified)), limits_(limits) {
  out_.resize(out_chunk);
}

ZipWriter::~ZipWriter() {
  if (stream_ready_) deflateEnd(&stream_);
}

Status ZipWriter::emit(std::span<const unsigned char> bytes) {
  // A failed write returns before offset_ moves, so the append position counts successful writes
  // only.
  TRY(sink_.write_at(offset_, bytes));
  offset_ += bytes.size();
  return {};
}

Status ZipWriter::check_u32(uint64_t value, std::string_view what) const {
  if (value > limits_.max_u32)
    return fail(fmt::format("{} of {} bytes does not fit a zip archive without Zip64 (limit {})", what, value,
                            limits_.max_u32));
  return {};
}

Status ZipWriter::start_entry(std::string_view name) {
  if (entry_open_) return fail("an entry is already open");
  // The one added is the entry about to open; checking here keeps the count in the end record
  // within its field.
  if (entries_.size() + 1 > limits_.max_u16)
    return fail(fmt::format("more than {} entries do not fit a zip archive without Zip64", limits_.max_u16));
  if (name.size() > limits_.max_u16)
    return fail(fmt::format("entry name of {} bytes is too long for a zip archive", name.size()));
  TRY(check_u32(offset_, "an archive"));

  // Later entries reuse the allocated stream. The reset also discards whatever an abandoned entry
  // left inside it.
  if (!stream_ready_) {
    // Negative window bits make zlib produce raw deflate data, without the zlib header and trailer
    // that a zip entry must not contain.
    if (deflateInit2(&stream_, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return fail("deflate initialisation failed");
    stream_ready_ = true;
  } else if (deflateReset(&stream_) != Z_OK) {
    return fail("deflate reset failed");
  }

  current_ = Entry{std::string(name), offset_, static_cast<uint32_t>(crc32(0, nullptr, 0)), 0, 0};
  std::vector<unsigned char> header;
  put32(header, 0x04034b50);
  put16(header, version_needed);
  put16(header, has_non_ascii(name) ? utf8_name_flag : 0);
  put16(header, method_deflate);
  put16(header, time_.time);
  put16(header, time_.date);
  put32(header, 0);  // CRC and sizes are patched in finish_entry
  put32(header, 0);
  put32(header, 0);
  put16(header, name.size());
  put16(header, 0);
  put_text(header, name);
  TRY(emit(header));
  entry_open_ = true;
  return {};
}

Status ZipWriter::deflate_step(int flush) {
  for (;;) {
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    int rc = deflate(&stream_, flush);
    // Z_BUF_ERROR is not a failure: if the last round filled the buffer exactly, the extra call
    // may have nothing to add, and the untouched buffer then ends the loop below.
    if (rc == Z_STREAM_ERROR) return fail("deflate failed");
    size_t produced = out_.size() - stream_.avail_out;
    if (produced > 0) {
      current_.compressed += produced;
      TRY(check_u32(current_.compressed, "compressed entry data"));
      TRY(emit({out_.data(), produced}));
    }
    // Spare output room means zlib has taken all the input, while a full buffer may hide more
    // output. When finishing, only Z_STREAM_END proves that the final block is out.
    bool done = flush == Z_FINISH ? rc == Z_STREAM_END : stream_.avail_out != 0;
    if (done) return {};
  }
}

Status ZipWriter::write(std::span<const unsigned char> bytes) {
  if (!entry_open_) return fail("no entry is open");
  // zlib counts in uInt; feed large spans in pieces.
  while (!bytes.empty()) {
    size_t piece = std::min<size_t>(bytes.size(), 1u << 30);
    current_.uncompressed += piece;
    TRY(check_u32(current_.uncompressed, "an entry"));
    current_.crc = static_cast<uint32_t>(crc32(current_.crc, bytes.data(), static_cast<uInt>(piece)));
    stream_.next_in = const_cast<unsigned char*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(piece);
    TRY(deflate_step(Z_NO_FLUSH));
    bytes = bytes.subspan(piece);
  }
  return {};
}

Status ZipWriter::finish_entry() {
  if (!entry_open_) return fail("no entry is open");
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  TRY(deflate_step(Z_FINISH));
  std::vector<unsigned char> patch;
  put32(patch, current_.crc);
  put32(patch, current_.compressed);
  put32(patch, current_.uncompressed);
  // The CRC follows 14 header bytes: a 4-byte signature and five 2-byte fields. The 12 patched
  // bytes replace the three zeros from start_entry, and offset_ stays at the end of the data.
  TRY(sink_.write_at(current_.header_offset + 14, patch));
  entries_.push_back(std::move(current_));
  entry_open_ = false;
  return {};
}

// Only the position is rewound. The deflate stream stays in mid-entry until the next start_entry
// resets it.
void ZipWriter::abandon_entry() {
  if (!entry_open_) return;
  offset_ = current_.header_offset;
  entry_open_ = false;
}

Status ZipWriter::finish() {
  if (entry_open_) return fail("an entry is still open");
  uint64_t directory_offset = offset_;
  TRY(check_u32(directory_offset, "an archive"));
  std::vector<unsigned char> directory;
  for (const Entry& entry : entries_) {
    put32(directory, 0x02014b50);
    put16(directory, version_made_by);
    put16(directory, version_needed);
    put16(directory, has_non_ascii(entry.name) ? utf8_name_flag : 0);
    put16(directory, method_deflate);
    put16(directory, time_.time);
    put16(directory, time_.date);
    put32(directory, entry.crc);
    put32(directory, entry.compressed);
    put32(directory, entry.uncompressed);
    put16(directory, entry.name.size());
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk number
    put16(directory, 0);  // internal attributes
    put32(directory, regular_file_0644);
    put32(directory, entry.header_offset);
    put_text(directory, entry.name);
  }
  // Measured before the end record joins the same buffer, so the size covers the directory entries
  // alone.
  uint64_t directory_size = directory.size();
  TRY(check_u32(directory_size, "a central directory"));
  TRY(check_u32(directory_offset + directory_size, "an archive"));
  put32(directory, 0x06054b50);
  put16(directory, 0);  // this disk
  put16(directory, 0);  // disk of the directory
  put16(directory, entries_.size());
  put16(directory, entries_.size());
  put32(directory, directory_size);
  put32(directory, directory_offset);
  put16(directory, 0);  // comment
  TRY(emit(directory));
  TRY(sink_.truncate(offset_));
  return {};
}
