#include "exchange/unicode_text.h"

namespace exchange {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of the UTF-8 sequence of `length` bytes at `at` (the input is trusted to be UTF-8
// only as far as the lead byte says; a broken sequence decodes to U+FFFD, which is not white space).
char32_t decode(std::string_view text, size_t at, size_t length) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  return c;
}

size_t lead_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = lead_length(static_cast<unsigned char>(text[begin]));
    if (length == 0 || begin + length > text.size() || !is_white_space(decode(text, begin, length))) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t length = lead_length(static_cast<unsigned char>(text[start]));
    if (length != end - start || !is_white_space(decode(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t length = lead_length(static_cast<unsigned char>(bytes[i]));
    bool valid = length > 0 && i + length <= bytes.size();
    char32_t c = valid ? decode(bytes, i, length) : 0;
    // Overlong forms, surrogates and values past U+10FFFF are invalid too.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (c == 0xFFFD && bytes.substr(i, length) != "\xEF\xBF\xBD")) valid = false;
    if (valid && (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) valid = false;
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace exchange
