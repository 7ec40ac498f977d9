/*
 * Checks how raw file bytes become UTF-8 text. decode_text_bytes picks the encoding from a leading
 * mark, or else from where zero bytes fall in the first 256 bytes, and puts U+FFFD in place of
 * what it cannot decode. The strict functions refuse instead: decodes_losslessly accepts plain
 * UTF-8 alone, while decode_exactly also takes marked and UTF-16 text as long as nothing is lost.
 * read_workspace_text puts file reading and its error texts in front of the decoding.
 */
#include <gtest/gtest.h>

#include "core/text_decoding.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace {

struct DecodeCase {
  // Inputs with zero bytes need the s suffix, since a plain literal would end at the first zero.
  // Some literals are split after a hex escape because a following B would be read as another hex
  // digit.
  std::string bytes;
  std::string text;
  const char* why;
};

// U+FFFD, the replacement character, in UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

}  // namespace

TEST(DecodeTextBytes, ChoosesTheEncodingByMarkOrZeroBytes) {
  // In A\0B\0CD two of the odd offsets 1, 3 and 5 hold a zero, enough for little-endian; the last
  // pair, C and D, is then 0x4443, or E4 91 83 in UTF-8. With one zero in three, A\0BCDE stays
  // UTF-8. Zeros at even offsets point to big-endian instead.
  const DecodeCase cases[] = {
      {"", "", "empty"},
      {"\xEF\xBB\xBF", "", "UTF-8 mark alone"},
      {"\xFF\xFE", "", "UTF-16LE mark alone"},
      {"\xFE\xFF", "", "UTF-16BE mark alone"},
      {"A", "A", "one byte"},
      {"A\0B"s, "A\0B"s, "three bytes are too short for the zero test"},
      {"A\0B\0"s, "AB", "little-endian without a mark"},
      {"\0A\0B"s, "AB", "big-endian without a mark"},
      {"A\0B\0C"s, "A\0B\0C"s, "odd length below 256 is UTF-8"},
      {"A\0BCDE"s, "A\0BCDE"s, "one zero at three odd offsets is too few"},
      {"A\0B\0CD"s, "AB\xE4\x91\x83"s, "two zeros at three odd offsets is little-endian"},
      {"\0\0\0\0"s, "\0\0"s, "little-endian wins the tie"},
      {"\xFF\xFE" "A\0B"s, "A", "final odd byte dropped"},
      {"\xFF\xFE\0\0"s, "\0"s, "no UTF-32 detection"},
      {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", "surrogate pair"},
      {"\xFF\xFE\x3D\xD8" "A\0"s, fffd + "A", "high surrogate without its pair"},
      {"\xFF\xFE\x00\xDE"s, fffd, "lone low surrogate"},
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80", "big-endian surrogate pair"},
      {"\xEF\xBB\xBF\0A\0B"s, "\0A\0B"s, "the UTF-8 mark decides before the zero test"},
      {"A\xFF" "B", "A" + fffd + "B", "stray byte"},
      {"A\xE0\x80" "B", "A" + fffd + fffd + "B", "E0 needs A0-BF next"},
      {"A\xF0\x9F\x98" "B", "A" + fffd + "B", "one replacement for a broken-off prefix"},
      {"\xED\xA0\x80", fffd + fffd + fffd, "encoded surrogate"},
      {"\xC0\xAF", fffd + fffd, "C0 is never a lead byte"},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "beyond U+10FFFF"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "well-formed passes through"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(decode_text_bytes(c.bytes), c.text) << c.why;
}

TEST(DecodeTextBytes, OnlyTheFirst256BytesDecide) {
  std::string ascii(256, 'x');
  std::string tail;
  // These 744 bytes have a zero at each odd offset, but they lie behind the 256-byte sample, so
  // the whole input still counts as UTF-8 and comes back unchanged.
  for (int i = 0; i < 372; ++i) tail += "y\0"s;
  std::string bytes = ascii + tail;
  ASSERT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(decode_text_bytes(bytes), bytes);

  std::string utf16;
  for (int i = 0; i < 200; ++i) utf16 += "z\0"s;
  utf16 += "\xFF";  // odd total length, but the 256-byte sample is even
  // Of the 401 bytes the lone last one is dropped, leaving 200 characters.
  EXPECT_EQ(decode_text_bytes(utf16), std::string(200, 'z'));
}

TEST(DecodesLosslessly, OnlyPlainUtf8RoundTrips) {
  EXPECT_TRUE(decodes_losslessly(""));
  EXPECT_TRUE(decodes_losslessly("plain text\n"));
  EXPECT_TRUE(decodes_losslessly("A\0B"s));
  EXPECT_FALSE(decodes_losslessly("\xEF\xBB\xBFtext"));
  EXPECT_FALSE(decodes_losslessly("\xFF\xFEh\0i\0"s));
  // There is no mark, but the zeros at both odd offsets make this UTF-16, so the decoded text
  // differs from the bytes.
  EXPECT_FALSE(decodes_losslessly("h\0i\0"s));
  EXPECT_FALSE(decodes_losslessly("\x89PNG\r\n\x1A\n"));
}

TEST(DecodeExactly, KeepsTheEncodingOfBytesThatComeBackWhole) {
  const struct {
    std::string bytes;
    std::optional<std::string> text;
    TextEncoding encoding;
  } cases[] = {
      {"plain\n", "plain\n", TextEncoding::utf8},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9", TextEncoding::utf8_bom},
      {"\xFF\xFEh\0i\0"s, "hi", TextEncoding::utf16le_bom},
      {"\xFE\xFF\0h\0i"s, "hi", TextEncoding::utf16be_bom},
      {"h\0i\0"s, "hi", TextEncoding::utf16le},
      {"\xFF\xFE=\xD8\0\xDE"s, "\xF0\x9F\x98\x80", TextEncoding::utf16le_bom},  // a surrogate pair
      {"\xFF\xFE\0\xD8h\0"s, std::nullopt, TextEncoding::utf16le_bom},         // an unpaired surrogate
      {"\xFF\xFEh\0i"s, std::nullopt, TextEncoding::utf16le_bom},               // an odd final byte
      {"\xEF\xBB\xBF\xFF", std::nullopt, TextEncoding::utf8_bom},
      {"\x89PNG\r\n\x1A\n", std::nullopt, TextEncoding::utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto decoded = decode_exactly(c.bytes);
    ASSERT_EQ(decoded.has_value(), c.text.has_value());
    // Detection is checked for the refused inputs too: a mark names the encoding even when the
    // bytes behind it do not decode.
    EXPECT_EQ(detail::text_encoding_of(c.bytes), c.encoding);
    if (!decoded) continue;
    EXPECT_EQ(decoded->text, *c.text);
    EXPECT_EQ(decoded->encoding, c.encoding);
    EXPECT_EQ(text_encoding_named(text_encoding_name(c.encoding)), c.encoding);
  }
}

TEST(ReadWorkspaceText, DecodesTheFileOrNamesTheFailure) {
  TempDir dir;
  write_file(dir / "utf16.txt", "\xFF\xFEh\0i\0"s);
  EXPECT_EQ(read_workspace_text(dir / "utf16.txt").value(), "hi");

  auto missing = read_workspace_text(dir / "nope.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read " + (dir / "nope.txt").string() +
                                 ": No such file or directory (os error 2)");

  // Linux lets a folder be opened for reading and fails only at the read, with error 21, so a
  // check at opening alone would miss this case.
  auto folder = read_workspace_text(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Failed to read " + dir.path().string() + ": Is a directory (os error 21)");
}
