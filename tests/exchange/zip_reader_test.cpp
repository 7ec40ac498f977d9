/*
 * Exercises ZipReader against archives made by Python and by the zip program, so the reader is not
 * judged only by files from the project's own writer. Each test builds an archive in a temporary
 * directory, opens it through open_zip, and then looks entries up or reads them through read_all.
 * The later tests patch single bytes at fixed header offsets and expect an error from the open,
 * from the read, or from the size cap.
 */
#include "exchange/zip_reader.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exchange/exchange_test_support.h"
#include "exchange/zip_writer.h"
#include "exchange/replacement_file.h"
#include "support/temp_dir.h"

using ::testing::HasSubstr;

namespace {

Result<std::unique_ptr<ZipReader>> open_zip(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open");
  return ZipReader::open(fd);
}

// UINT64_MAX puts no practical cap on the read; the capped case has its own test below.
Result<std::string> read_all(ZipReader& reader, std::string_view name) {
  ZipEntryReader entry = TRY(reader.open_entry(name));
  return read_whole_entry(entry, UINT64_MAX);
}

}  // namespace

TEST(ZipReader, ReadsEveryMethodOtherToolsWrite) {
  TempDir dir;
  // The run of one letter shrinks to almost nothing while the noise hardly shrinks at all, so each
  // method is tried on both extremes.
  std::string text(150'000, 'q');
  std::string noise = random_bytes(150'000, 7);
  struct Case {
    const char* method;
  } cases[] = {{"stored"}, {"deflate"}, {"bzip2"}, {"lzma"}, {"xz"}, {"zstd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::filesystem::path path = dir / (std::string(c.method) + ".zip");
    write_python_zip(path, {{"attachments/a_text.txt", text, c.method}, {"attachments/b_noise.bin", noise, c.method}});
    auto reader = open_zip(path);
    ASSERT_TRUE(reader) << reader.error();
    auto info = (*reader)->lookup("attachments/b_noise.bin");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, noise.size());
    EXPECT_TRUE(info->regular);
    // Backwards on purpose: the second entry first, then the first.
    EXPECT_EQ(read_all(**reader, "attachments/b_noise.bin").value_or("?"), noise);
    EXPECT_EQ(read_all(**reader, "attachments/a_text.txt").value_or("?"), text);
  }
}

TEST(ZipReader, InfoZipFoldersAndLinksAreNotRegular) {
  TempDir dir;
  write_file(dir / "tree" / "attachments" / "x_note.txt", "note");
  std::filesystem::create_symlink("x_note.txt", dir / "tree" / "attachments" / "y_link.txt");
  // The -y option stores the symlink as a link instead of following it, and -r adds entries for
  // the folders. Running inside tree keeps the stored names relative.
  CommandOutput zipped = run_program({"zip", "-r", "-y", (dir / "info.zip").string(), "."}, dir / "tree");
  ASSERT_EQ(zipped.exit_code, 0) << zipped.output;
  auto reader = open_zip(dir / "info.zip");
  ASSERT_TRUE(reader) << reader.error();
  struct Case {
    const char* name;
    bool regular;
  } cases[] = {{"attachments/", false}, {"attachments/y_link.txt", false}, {"attachments/x_note.txt", true}};
  for (const Case& c : cases) {
    auto info = (*reader)->lookup(c.name);
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->regular, c.regular) << c.name;
  }
  EXPECT_EQ(read_all(**reader, "attachments/x_note.txt").value_or("?"), "note");
  auto missing = (*reader)->lookup("attachments/z.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "file not found in archive");
}

TEST(ZipReader, NamesKeepUtf8AndBackslashesLookUpAsSlashes) {
  TempDir dir;
  write_python_zip(dir / "names.zip", {{"attachments/1_résumé.txt", "cv"}, {"attachments\\2_win.txt", "w"}});
  auto reader = open_zip(dir / "names.zip");
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(read_all(**reader, "attachments/1_résumé.txt").value_or("?"), "cv");
  // The lookup uses the same backslash spelling that was given to the Python writer.
  EXPECT_EQ(read_all(**reader, "attachments\\2_win.txt").value_or("?"), "w");
}

TEST(ZipReader, RefusesUndecodableMethodsAtOpen) {
  TempDir dir;
  std::filesystem::path path = dir / "d64.zip";
  write_python_zip(path, {{"manifest.json", "{}", "stored"}, {"attachments/a.txt", "hello", "stored"}});
  // Mark the second entry as deflate64 (method 9) in its local and central headers.
  std::string bytes = read_file(path);
  // The first local header sits at offset 0, so searching from 1 finds the second one.
  size_t local = bytes.find("PK\x03\x04", 1);
  size_t central = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 1);
  // The method is a two-byte little-endian field at offset 8 of the local header and 10 of the
  // central one. Stored is 0, so its high byte is already zero and setting the low byte is enough.
  bytes[local + 8] = 9;
  bytes[central + 10] = 9;
  write_file(path, bytes);
  auto reader = open_zip(path);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error(),
            "entry \"attachments/a.txt\" uses the compression method \"deflation-64-bit\", which is not supported");
}

TEST(ZipReader, DamageShowsAsErrors) {
  TempDir dir;
  std::string data = random_bytes(100'000, 9);
  std::filesystem::path path = dir / "crc.zip";
  write_python_zip(path, {{"attachments/a.bin", data, "stored"}});
  // The data starts after the 30-byte local header and the 17-byte name, so byte 50,047 lies in
  // the middle of the stored content. The headers stay intact, which is why opening still
  // succeeds.
  flip_byte(path, 30 + std::string("attachments/a.bin").size() + 50'000);
  auto reader = open_zip(path);
  ASSERT_TRUE(reader);
  auto entry = (*reader)->open_entry("attachments/a.bin");
  ASSERT_TRUE(entry);
  // The buffer is smaller than the 100,000-byte entry, so the content takes more than one read and
  // some of it arrives before the checksum can be judged.
  std::array<unsigned char, 65536> buffer;
  Result<size_t> piece;
  uint64_t total = 0;
  while ((piece = entry->read(buffer)) && *piece > 0) total += *piece;
  ASSERT_FALSE(piece);  // the mismatch is reported when the entry ends
  EXPECT_THAT(piece.error(), HasSubstr("CRC"));
  EXPECT_GT(total, 0u);

  write_file(dir / "not.zip", "this is not an archive");
  auto refused = open_zip(dir / "not.zip");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

TEST(ZipReader, WholeEntryReadsAreCapped) {
  TempDir dir;
  std::filesystem::path path = dir / "big.zip";
  write_python_zip(path, {{"manifest.json", std::string(5000, ' ') + "{}"}});
  auto reader = open_zip(path);
  ASSERT_TRUE(reader);
  auto entry = (*reader)->open_entry("manifest.json");
  ASSERT_TRUE(entry);
  // The content is 5,002 bytes, 5,000 spaces and two braces, which is over the cap of 4,096.
  auto text = read_whole_entry(*entry, 4096);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "manifest.json is larger than the limit of 4096 bytes");

  // A declared size that lies is caught by the running count.
  std::string bytes = read_file(path);
  size_t central = bytes.find("PK\x01\x02");
  // Offsets 22 and 24 hold the uncompressed size in the local and central headers. Both now claim
  // 16 bytes, well under the cap, while the data still inflates to 5,002. The explicit length 4 is
  // needed because the literal contains zero bytes.
  for (size_t at : {size_t(22), central + 24}) bytes.replace(at, 4, std::string("\x10\x00\x00\x00", 4));
  write_file(path, bytes);
  auto lying = open_zip(path);
  ASSERT_TRUE(lying) << lying.error();
  auto lying_entry = (*lying)->open_entry("manifest.json");
  ASSERT_TRUE(lying_entry);
  EXPECT_FALSE(read_whole_entry(*lying_entry, 4096));
}
