/*
 * Checks the parsing of minisign keys and signatures and the verification of a file against them.
 * Signed holds a key, some content and the file containing it; its verify takes the text of a
 * signature through both parsers and then through verify_minisign. The signature texts come from
 * signature_file, either as made or with one part altered, so that each refusal can be traced to a
 * single cause.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "updater/minisign.h"
#include "updater/minisign_fixture.h"

using namespace updater;
using updater_test::signature_file;
using updater_test::SignatureParts;
using updater_test::SigningKey;

namespace {

// `file` is initialised from `dir`, so `dir` must stay declared before it; the constructor body
// then writes `content`, which is declared before both are used.
struct Signed {
  TempDir dir;
  SigningKey key = SigningKey::make();
  // The literal is split because the E of "ELF" would otherwise be read as a further hex digit of
  // \x7f. Its length is 1 + 16 = 17, which makes the content 200017 bytes long.
  std::string content = std::string("\x7f" "ELF new program\n", 17) + std::string(200000, 'x');
  std::filesystem::path file = dir / "package";
  Signed() { write_file(file, content); }

  // The "key: " and "signature: " prefixes mark a parsing failure, so a test that expects a
  // verification error cannot pass on a text that was refused earlier.
  Status verify(const std::string& signature_text) {
    auto parsed_key = parse_minisign_key(key.public_file());
    if (!parsed_key) return fail("key: " + parsed_key.error());
    auto signature = parse_minisign_signature(signature_text);
    if (!signature) return fail("signature: " + signature.error());
    return verify_minisign(*parsed_key, *signature, file);
  }
};

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // `from` must occur in `text`: otherwise find returns npos and replace throws std::out_of_range.
  text.replace(text.find(from), from.size(), to);
  return text;
}

}  // namespace

TEST(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheConfiguredKey) {
  Signed s;
  EXPECT_TRUE(s.verify(signature_file(s.key, s.content, {.prehashed = true})));
  auto legacy = s.verify(signature_file(s.key, s.content, {.prehashed = false, .trusted_comment = "timestamp:1"}));
  EXPECT_TRUE(legacy) << legacy.error();
  // Windows line ends, as a signature file copied about may have.
  std::string crlf;
  for (char c : signature_file(s.key, s.content)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(s.verify(crlf));
}

TEST(Minisign, RefusesEveryForgeryWithItsReason) {
  Signed s;
  SigningKey other = SigningKey::make();
  const std::string good = signature_file(s.key, s.content);
  struct Case {
    const char* name;
    std::string signature;
    std::string error;
  };
  // The first two cases differ in the claimed id: a foreign id is named in the error, while our id
  // on a foreign signature gets as far as the signature check. In the last case the package's
  // signature is still good and only the second signature, which covers the comment, fails.
  const Case cases[] = {
      {"another key", signature_file(other, s.content), "the package was signed with key " + updater::detail::key_id_text(other.key_id)},
      {"another key claiming our id", signature_file(other, s.content, {}, &s.key.key_id),
       "the package's signature does not verify"},
      {"another file", signature_file(s.key, s.content + "!"), "the package's signature does not verify"},
      {"legacy signature of another file", signature_file(s.key, "other", {.prehashed = false}),
       "the package's signature does not verify"},
      {"tampered trusted comment", replaced(good, "file:elvora", "file:evil"),
       "the signature's trusted comment does not verify"},
  };
  for (const Case& c : cases) {
    Status verified = s.verify(c.signature);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_TRUE(verified.error().starts_with(c.error)) << c.name << ": " << verified.error();
  }
  // The signature line claims "ED" while it signed the bytes themselves.
  std::string legacy = signature_file(s.key, s.content, {.prehashed = false});
  // The second line holds 2 + 8 + 64 = 74 bytes, which base64 turns into exactly 100 characters,
  // hence the fixed length.
  auto line = *base64_decode(legacy.substr(legacy.find('\n') + 1, 100));
  line[1] = 'D';
  std::string flipped = replaced(legacy, legacy.substr(legacy.find('\n') + 1, 100), base64_encode(line));
  // The verifier now checks the signature against the hash of the content, but it was made over
  // the content, so it must not pass.
  EXPECT_EQ(s.verify(flipped).error(), "the package's signature does not verify");
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
  SigningKey key = SigningKey::make();
  std::string key_line = key.public_file().substr(key.public_file().find('\n') + 1);
  // In turn: no text, a key without its comment line, too few bytes, the right 42 bytes of length
  // with other leading letters than "Ed", and a wrong comment prefix.
  for (const std::string& text : {std::string(""), key_line, "untrusted comment: k\n" + base64_encode("Ed short"),
                                  "untrusted comment: k\n" + base64_encode("RW" + std::string(40, 'k')),
                                  "comment: k\n" + key_line})
    EXPECT_FALSE(parse_minisign_key(text)) << text;

  const std::string good = signature_file(key, "content");
  // Copies `good` without the line numbered `skip`, counting from 0. Every line of `good` ends in
  // a newline, so find succeeds each time round and the loop ends exactly at the text's end.
  auto lines_without = [&](size_t skip) {
    std::string out;
    size_t start = 0, index = 0;
    while (start < good.size()) {
      size_t end = good.find('\n', start);
      if (index++ != skip) out += good.substr(start, end - start + 1);
      start = end + 1;
    }
    return out;
  };
  EXPECT_TRUE(parse_minisign_signature(good));
  for (size_t skip = 0; skip < 4; ++skip) EXPECT_FALSE(parse_minisign_signature(lines_without(skip))) << skip;
  EXPECT_FALSE(parse_minisign_signature(replaced(good, "trusted comment: ", "trusted: ")));
  EXPECT_FALSE(parse_minisign_signature(good + "extra line\n"));
}
