/*
 * Decodes, repairs, encodes and counts UTF-8 on top of the header's sequence checks. The replacing
 * decoder moves by a whole well-formed sequence or by an ill-formed run of at least one byte, so
 * its loop ends.
 */
#include "core/utf8.h"

size_t utf8_ill_formed_length(const char* p, const char* end) {
  Utf8Lead lead;
  if (!utf8_lead(static_cast<unsigned char>(p[0]), lead)) return 1;
  // The lead byte and every following byte that could still continue it.
  size_t k = 1;
  // E2 82 41 stops at 41 and gives 2; F0 80 gives 1, as 80 is below the 0x90 that F0 asks of its
  // second byte.
  for (; k <= lead.need && p + k < end; ++k) {
    auto next = static_cast<unsigned char>(p[k]);
    if (next < (k == 1 ? lead.lo : 0x80) || next > (k == 1 ? lead.hi : 0xBF)) break;
  }
  return k;
}

std::optional<char32_t> decode_utf8_at(std::string_view text, size_t& i) {
  // `i` must be below text.size(): the first byte is read before any length check.
  const char* p = text.data() + i;
  size_t length = utf8_sequence_length(p, text.data() + text.size());
  if (length == 0) return std::nullopt;
  auto b = static_cast<unsigned char>(p[0]);
  char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(p[k]) & 0x3F);
  i += length;
  return c;
}

std::string decode_utf8_replacing(std::string_view bytes) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  size_t run = 0;  // start of the well-formed bytes not yet copied
  const char* end = bytes.data() + bytes.size();
  while (i < bytes.size()) {
    const char* at = bytes.data() + i;
    if (size_t length = utf8_sequence_length(at, end)) {
      i += length;
    } else {
      // Copies the well-formed bytes before this point in one go; `run` then restarts behind the
      // ill-formed ones.
      out.append(bytes.substr(run, i - run));
      out.append(replacement);
      i += utf8_ill_formed_length(at, end);
      run = i;
    }
  }
  out.append(bytes.substr(run));
  return out;
}

// `c` must be a scalar value, as surrogates are not filtered here. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t count_code_points(std::string_view text) {
  size_t count = 0;
  // Continuation bytes have the form 10xxxxxx, so the comparison adds 1 for every other byte.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}
