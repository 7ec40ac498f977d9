/*
 * Checks the bytes that ZipWriter produces, and the file replacement it writes through. Archives
 * on disk go through ReplacementFile and are read back with read_zip_layout, and the unzip and
 * zipinfo programs give a second opinion. The overflow tests use a MemorySink and lowered
 * ZipLimits, so that limits near four gigabytes can be reached with a few kilobytes. An archive is
 * built in a fixed order: start, write and finish each entry, then finish the writer, then commit
 * the file.
 */
#include "exchange/zip_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exchange/exchange_test_support.h"
#include "exchange/replacement_file.h"
#include "exchange/zip_layout.h"
#include "support/temp_dir.h"

using ::testing::HasSubstr;

namespace {

using namespace std::chrono;

// Keeps the archive in memory and accepts writes at any offset, so the writer can go back and fill
// in a header it has already written.
class MemorySink : public ZipSink {
 public:
  Status write_at(uint64_t offset, std::span<const unsigned char> bytes) override {
    // Grows only when the write ends past the current size: 4 bytes at offset 8 of a 10-byte
    // buffer make it 12. A write that falls inside the buffer leaves the size alone.
    if (bytes_.size() < offset + bytes.size()) bytes_.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<long>(offset));
    return {};
  }
  Status truncate(uint64_t size) override {
    bytes_.resize(size);
    return {};
  }
  std::string bytes_;
};

system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
  return sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s);
}

// Runs one entry through its whole life; TRY returns the first failure, so later steps are skipped
// after an error.
Status write_entry(ZipWriter& writer, std::string_view name, std::string_view data) {
  TRY(writer.start_entry(name));
  TRY(writer.write(data));
  return writer.finish_entry();
}

// The order of the members matters: path is built from dir, so dir has to be initialised first.
struct WrittenArchive {
  TempDir dir;
  std::filesystem::path path = dir / "out.vsq";
};

}  // namespace

// DOS time counts seconds in steps of two, so 33 seconds is stored as 16. The year is seven bits
// counted from 1980, which ends at 1980 + 127 = 2107. Times outside that span become midnight on 1
// January 1980, whose date field is (1 << 5) | 1 = 33.
TEST(DosTime, UtcFieldsAndUnrepresentableYears) {
  struct Case {
    system_clock::time_point when;
    uint16_t time, date;
  } cases[] = {
      {utc(2024, 3, 5, 14, 7, 33), (14 << 11) | (7 << 5) | 16, ((2024 - 1980) << 9) | (3 << 5) | 5},
      {utc(1980, 1, 1, 0, 0, 0), 0, (1 << 5) | 1},
      {utc(2107, 12, 31, 23, 59, 59), (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {utc(1979, 12, 31, 23, 59, 59), 0, (1 << 5) | 1},
      {utc(2108, 1, 1, 0, 0, 0), 0, (1 << 5) | 1},
  };
  for (const Case& c : cases) {
    DosTime dos = detail::dos_time_utc(c.when);
    EXPECT_EQ(dos.time, c.time);
    EXPECT_EQ(dos.date, c.date);
  }
}

TEST(ZipWriter, HeaderFieldsAreTheFixedOnes) {
  WrittenArchive archive;
  // The random part barely compresses and the run of letters compresses very well, so the
  // compressed size must end up below the full 300,000 bytes.
  std::string big = random_bytes(200'000, 1) + std::string(100'000, 'a');
  {
    auto file = *ReplacementFile::create(archive.path);
    ZipWriter writer(*file, utc(2024, 3, 5, 14, 7, 33));
    ASSERT_TRUE(write_entry(writer, "attachments/1_photo.png", big));
    ASSERT_TRUE(write_entry(writer, "attachments/2_résumé.txt", "caf\xC3\xA9"));
    ASSERT_TRUE(write_entry(writer, "manifest.json", ""));
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file->commit());
  }
  std::string bytes = read_file(archive.path);
  // This call also proves that nothing follows the end record, because it throws otherwise.
  ZipLayout layout = read_zip_layout(bytes);
  EXPECT_EQ(layout.archive_comment_length, 0);
  ASSERT_EQ(layout.entries.size(), 3u);
  const char* names[] = {"attachments/1_photo.png", "attachments/2_résumé.txt", "manifest.json"};
  // The second entry is 5 bytes, not 4, because the last letter of its text takes two bytes in
  // UTF-8.
  uint32_t sizes[] = {300'000, 5, 0};
  for (size_t i = 0; i < 3; ++i) {
    const ZipHeaderFields& e = layout.entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, names[i]);
    EXPECT_EQ(e.made_by >> 8, 3);  // Unix
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.local_method, 8);
    // Bit 11 of the flags marks a UTF-8 name. Only the second name has letters outside ASCII, so
    // only that entry may carry it.
    uint16_t utf8 = i == 1 ? 0x0800 : 0;
    EXPECT_EQ(e.flags, utf8);
    EXPECT_EQ(e.local_flags, utf8);
    EXPECT_EQ(e.dos_time, (14 << 11) | (7 << 5) | 16);
    EXPECT_EQ(e.dos_date, ((2024 - 1980) << 9) | (3 << 5) | 5);
    // The upper 16 bits hold the Unix mode: 0x81A4 is octal 100644, a regular file with rw-r--r--.
    EXPECT_EQ(e.external_attributes, 0x81A40000u);
    EXPECT_EQ(e.extra_length, 0);
    EXPECT_EQ(e.local_extra_length, 0);
    EXPECT_EQ(e.comment_length, 0);
    EXPECT_EQ(e.uncompressed, sizes[i]);
    // Sizes and CRC live in the local header too: no data descriptor follows the data.
    EXPECT_EQ(e.local_crc, e.crc);
    EXPECT_EQ(e.local_compressed, e.compressed);
    EXPECT_EQ(e.local_uncompressed, e.uncompressed);
  }
  EXPECT_LT(layout.entries[0].compressed, 300'000u);  // the run of 'a' was deflated

  CommandOutput test = run_program({"unzip", "-t", archive.path.string()});
  EXPECT_EQ(test.exit_code, 0) << test.output;
  EXPECT_THAT(test.output, HasSubstr("No errors detected"));
  CommandOutput info = run_program({"zipinfo", "-v", archive.path.string()});
  ASSERT_EQ(info.exit_code, 0) << info.output;
  // The time shows 14:07:32 although the writer was given second 33, because of the two-second
  // steps.
  for (const char* line : {"file system or operating system of origin:      Unix",
                           "compression method:                             deflated",
                           "compression sub-type (deflation):               normal",
                           "file last modified on (DOS date/time):          2024 Mar 5 14:07:32",
                           "Unix file attributes (100644 octal):            -rw-r--r--",
                           "extended local header:                          no",
                           "length of extra field:                          0 bytes",
                           "There is no zipfile comment."})
    EXPECT_THAT(info.output, HasSubstr(line));
}

TEST(ZipWriter, AbandonedEntryLeavesNoTrace) {
  WrittenArchive archive;
  {
    auto file = *ReplacementFile::create(archive.path);
    ZipWriter writer(*file, system_clock::now());
    ASSERT_TRUE(writer.start_entry("attachments/1_gone.bin"));
    // Enough incompressible data that an abandoned entry could not go unnoticed in the result.
    ASSERT_TRUE(writer.write(random_bytes(300'000, 2)));
    writer.abandon_entry();
    ASSERT_TRUE(write_entry(writer, "manifest.json", "{}"));
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file->commit());
  }
  ZipLayout layout = read_zip_layout(read_file(archive.path));
  ASSERT_EQ(layout.entries.size(), 1u);
  EXPECT_EQ(layout.entries[0].name, "manifest.json");
  // Offset 0 shows that the next entry took over the place where the abandoned one had started.
  EXPECT_EQ(layout.entries[0].local_offset, 0u);
  CommandOutput test = run_program({"unzip", "-t", archive.path.string()});
  EXPECT_EQ(test.exit_code, 0) << test.output;
}

// Each block lowers one limit and drives the writer just past it. The writer must report an error,
// since a value cut down to its field width would give an archive that points at the wrong bytes.
TEST(ZipWriter, FieldOverflowFailsInsteadOfWrapping) {
  auto fresh = [](MemorySink& sink, ZipLimits limits) { return std::make_unique<ZipWriter>(sink, system_clock::now(), limits); };
  {
    MemorySink sink;
    auto writer = fresh(sink, {.max_u32 = 1000, .max_u16 = 0xFFFE});
    ASSERT_TRUE(writer->start_entry("a"));
    // One byte over the limit of 1,000, and highly compressible, so it is the uncompressed size
    // that fails here.
    Status status = writer->write(std::string(1001, 'x'));
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error(), HasSubstr("does not fit a zip archive without Zip64"));
  }
  {
    MemorySink sink;  // incompressible data overflows the compressed size first
    auto writer = fresh(sink, {.max_u32 = 70'000, .max_u16 = 0xFFFE});
    ASSERT_TRUE(writer->start_entry("a"));
    Status status = writer->write(random_bytes(69'000, 3));
    if (status) status = writer->finish_entry();
    if (status) status = writer->start_entry("b");
    ASSERT_TRUE(status) << status.error();
    // The two entries hold 71,000 bytes of incompressible data together, over the limit of 70,000,
    // though each one alone is under it. The chained checks carry the first failure to the
    // assertion, whichever step reports it.
    status = writer->write(random_bytes(2'000, 4));
    if (status) status = writer->finish_entry();
    if (status) status = writer->start_entry("c");
    ASSERT_FALSE(status);  // the next local header would start past the 32-bit offset limit
  }
  {
    MemorySink sink;
    auto writer = fresh(sink, {.max_u32 = 0xFFFFFFFE, .max_u16 = 3});
    // Three entries reach the limit exactly and must still be accepted; only the fourth is
    // refused.
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(write_entry(*writer, name, "x"));
    Status status = writer->start_entry("d");
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error(), HasSubstr("more than 3 entries"));
    EXPECT_FALSE(writer->start_entry(std::string(4, 'n')));  // name length over the 16-bit limit
  }
  {
    MemorySink sink;  // the central directory is what passes the limit
    // The local headers and names take 31 + 31 + 60 = 122 bytes. The central records take 47 + 47
    // + 76 = 170, which is over 150 by themselves, so the entries can succeed while finish fails.
    auto writer = fresh(sink, {.max_u32 = 150, .max_u16 = 0xFFFE});
    ASSERT_TRUE(write_entry(*writer, "a", ""));
    ASSERT_TRUE(write_entry(*writer, "b", ""));
    ASSERT_TRUE(write_entry(*writer, std::string(30, 'c'), ""));
    EXPECT_FALSE(writer->finish());
  }
}

TEST(ReplacementFile, UncommittedWriteKeepsThePreviousFile) {
  TempDir dir;
  std::filesystem::path destination = dir / "canvas.vsq";
  write_file(destination, "previous archive");
  {
    auto file = *ReplacementFile::create(destination);
    ASSERT_TRUE(file->write_at(0, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>("part"), 4)));
  }
  EXPECT_EQ(read_file(destination), "previous archive");
  // One directory entry means that the unfinished replacement left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A committed replacement keeps the permission bits of the file it replaces.
  std::filesystem::permissions(destination, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    auto file = *ReplacementFile::create(destination);
    ASSERT_TRUE(file->write_at(0, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>("new"), 3)));
    ASSERT_TRUE(file->commit());
  }
  EXPECT_EQ(read_file(destination), "new");
  EXPECT_EQ(std::filesystem::status(destination).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::filesystem::create_directory(dir / "folder.vsq");
  // A directory as destination is refused at creation, before anything is written.
  auto refused = ReplacementFile::create(dir / "folder.vsq");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Is a directory (os error 21)");
}
