/*
 * Turns file bytes into UTF-8 text and back, and reads the files themselves. One step picks the
 * encoding, from a byte-order mark or else from the share of zero bytes, and both decoding and the
 * exact round trip act on that choice. decode_exactly pairs the text with its encoding, so that
 * encode_text can later write the same bytes again. Ill-formed input turns into U+FFFD in plain
 * decoding, but makes the exact path give nothing.
 */
#include "core/text_decoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "core/utf8.h"

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The zero-byte test: applies from 4 bytes on, to an even-sized sample of at most 256 bytes.
enum class Guess { utf8, utf16le, utf16be };

// ASCII characters in UTF-16 have a zero high byte, at odd offsets in little-endian order and at
// even ones in big-endian. Zeros in at least half of the sample's high bytes decide: "hi" as 68 00
// 69 00 has n = 4 and odd_zeros = 2, and 4 >= 2 gives utf16le.
Guess guess_by_zero_bytes(std::string_view bytes) {
  size_t n = std::min<size_t>(bytes.size(), 256);
  // Only input shorter than 256 bytes can fail the even test; a longer one of odd size is still
  // sampled.
  if (bytes.size() < 4 || n % 2 != 0) return Guess::utf8;
  size_t odd_zeros = 0, even_zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != '\0') continue;
    (i % 2 == 1 ? odd_zeros : even_zeros) += 1;
  }
  // Tested first, so a sample of nothing but zeros counts as little-endian.
  if (2 * odd_zeros >= n / 2) return Guess::utf16le;
  if (2 * even_zeros >= n / 2) return Guess::utf16be;
  return Guess::utf8;
}

// UTF-16 in the given byte order; a final odd byte is dropped, unpaired surrogates become U+FFFD.
std::string decode_utf16_bytes(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  size_t units = bytes.size() / 2;
  auto unit_at = [&](size_t k) -> uint32_t {
    auto a = static_cast<unsigned char>(bytes[2 * k]), b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return little_endian ? (a | (b << 8)) : ((a << 8) | b);
  };
  for (size_t k = 0; k < units; ++k) {
    uint32_t u = unit_at(k);
    if (u < 0xD800 || u > 0xDFFF) {
      append_utf8(out, u);
    } else if (u <= 0xDBFF && k + 1 < units && unit_at(k + 1) >= 0xDC00 && unit_at(k + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the extra ++k then passes the
      // low surrogate.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit_at(k + 1) - 0xDC00));
      ++k;
    } else {
      // Only this unit is used up, so the one after it is still decoded on its own.
      out.append(replacement);
    }
  }
  return out;
}

}  // namespace

TextEncoding detail::text_encoding_of(std::string_view bytes) {
  // Marks come first: the zero-byte guess calls input under 4 bytes UTF-8, even a lone FF FE.
  if (bytes.starts_with("\xEF\xBB\xBF")) return TextEncoding::utf8_bom;
  if (bytes.starts_with("\xFF\xFE")) return TextEncoding::utf16le_bom;
  if (bytes.starts_with("\xFE\xFF")) return TextEncoding::utf16be_bom;
  switch (guess_by_zero_bytes(bytes)) {
    case Guess::utf16le: return TextEncoding::utf16le;
    case Guess::utf16be: return TextEncoding::utf16be;
    case Guess::utf8: break;
  }
  return TextEncoding::utf8;
}

std::string decode_text_bytes(std::string_view bytes) {
  switch (detail::text_encoding_of(bytes)) {
    case TextEncoding::utf8_bom: return decode_utf8_replacing(bytes.substr(3));
    case TextEncoding::utf16le_bom: return decode_utf16_bytes(bytes.substr(2), true);
    case TextEncoding::utf16be_bom: return decode_utf16_bytes(bytes.substr(2), false);
    case TextEncoding::utf16le: return decode_utf16_bytes(bytes, true);
    case TextEncoding::utf16be: return decode_utf16_bytes(bytes, false);
    case TextEncoding::utf8: break;
  }
  return decode_utf8_replacing(bytes);
}

std::string encode_text(std::string_view text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::utf8: return std::string(text);
    case TextEncoding::utf8_bom: return "\xEF\xBB\xBF" + std::string(text);
    default: break;
  }
  bool little = encoding == TextEncoding::utf16le || encoding == TextEncoding::utf16le_bom;
  std::string out;
  // An upper bound: no UTF-8 byte yields more than two bytes of UTF-16, and the mark takes two.
  out.reserve(text.size() * 2 + 2);
  auto unit = [&](uint32_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out.push_back(little ? lo : hi);
    out.push_back(little ? hi : lo);
  };
  if (encoding == TextEncoding::utf16le_bom || encoding == TextEncoding::utf16be_bom) unit(0xFEFF);
  // The text is well-formed UTF-8 (it came from the decoder); invalid bytes are written as U+FFFD.
  std::string checked = decode_utf8_replacing(text);
  for (size_t i = 0; i < checked.size();) {
    auto b = static_cast<unsigned char>(checked[i]);
    size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // No bounds check is needed because `checked` is well-formed. The mask keeps the lead byte's
    // payload: for E2 82 AC, length 3 gives 0x0F, and the value grows 2, 0x82, 0x20AC.
    uint32_t cp = length == 1 ? b : b & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(checked[i + k]) & 0x3F);
    i += length;
    if (cp < 0x10000) {
      unit(cp);
    } else {
      // The reverse of the decoder's pair: U+1F600 leaves 0xF600, whose top ten bits give D83D and
      // low ten DE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::optional<ExactText> decode_exactly(std::string_view bytes) {
  // UTF-8 comes back byte for byte exactly when it is well-formed; the replacement decoding makes
  // ill-formed bytes differ.
  TextEncoding encoding = detail::text_encoding_of(bytes);
  if (encoding == TextEncoding::utf8 || encoding == TextEncoding::utf8_bom) {
    std::string_view text = encoding == TextEncoding::utf8 ? bytes : bytes.substr(3);
    if (!is_utf8(text)) return std::nullopt;
    return ExactText{std::string(text), encoding};
  }
  ExactText decoded{decode_text_bytes(bytes), encoding};
  // A replaced surrogate or a dropped odd byte makes the re-encoded bytes differ, which is how
  // loss shows.
  if (encode_text(decoded.text, decoded.encoding) != bytes) return std::nullopt;
  return decoded;
}

namespace {

constexpr std::pair<TextEncoding, std::string_view> encoding_names[] = {
    {TextEncoding::utf8, "utf-8"},           {TextEncoding::utf8_bom, "utf-8-bom"},
    {TextEncoding::utf16le, "utf-16le"},     {TextEncoding::utf16be, "utf-16be"},
    {TextEncoding::utf16le_bom, "utf-16le-bom"}, {TextEncoding::utf16be_bom, "utf-16be-bom"},
};

}  // namespace

std::string_view text_encoding_name(TextEncoding encoding) {
  for (const auto& [value, name] : encoding_names)
    if (value == encoding) return name;
  return "utf-8";
}

std::optional<TextEncoding> text_encoding_named(std::string_view name) {
  // The match is exact, so "UTF-8" in capitals finds nothing.
  for (const auto& [value, known] : encoding_names)
    if (known == name) return value;
  return std::nullopt;
}

bool decodes_losslessly(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    return false;
  // Valid UTF-8 is not enough: 68 00 69 00 is valid, yet the decoder would read it as UTF-16 "hi".
  return guess_by_zero_bytes(bytes) == Guess::utf8 && is_utf8(bytes);
}

Result<std::string> read_workspace_bytes(const std::filesystem::path& path, bool follow_link) {
  auto failure = [&](int code) { return fail(fmt::format("Failed to read {}: {}", path.string(), os_error_text(code))); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return failure(errno);
  std::string bytes;
  struct stat info {};
  // The size is only a hint for the reservation; the loop reads until end of file, so a file that
  // grows or reports size 0 is still read whole.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      int code = errno;
      ::close(fd);
      return failure(code);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Result<std::string> read_workspace_text(const std::filesystem::path& path) {
  std::string bytes = TRY(read_workspace_bytes(path));
  return decode_text_bytes(bytes);
}
