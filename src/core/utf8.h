#pragma once
// UTF-8, the one place that knows its forms: checking in place, decoding, encoding and counting. Well-formed
// means the sequences of the Unicode standard (no overlong forms, no surrogates, nothing above U+10FFFF).
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// What a lead byte asks of the bytes after it: how many continuation bytes, and the range of the first of
// them (no overlong forms, no surrogates, nothing above U+10FFFF). False for a byte that leads nothing.
struct Utf8Lead {
  size_t need;
  unsigned char lo, hi;
};
[[nodiscard]] inline bool utf8_lead(unsigned char b, Utf8Lead& lead) {
  lead = {0, 0x80, 0xBF};
  if (b >= 0xC2 && b <= 0xDF) {
    lead.need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.need = 2;
    if (b == 0xE0) lead.lo = 0xA0;
    if (b == 0xED) lead.hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.need = 3;
    if (b == 0xF0) lead.lo = 0x90;
    if (b == 0xF4) lead.hi = 0x8F;
  } else {
    return false;
  }
  return true;
}

// The length of the well-formed sequence that starts at `p` (before `end`), or 0.
[[nodiscard]] inline size_t utf8_sequence_length(const char* p, const char* end) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(p[k]); };
  unsigned char b = at(0);
  if (b < 0x80) return 1;
  Utf8Lead lead;
  if (!utf8_lead(b, lead)) return 0;
  if (static_cast<size_t>(end - p) <= lead.need) return 0;
  if (at(1) < lead.lo || at(1) > lead.hi) return 0;
  for (size_t k = 2; k <= lead.need; ++k)
    if ((at(k) & 0xC0) != 0x80) return 0;
  return lead.need + 1;
}

// True when all of the bytes are well-formed UTF-8; ASCII is passed eight bytes at a time.
[[nodiscard]] inline bool is_utf8(std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p != end) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    size_t n = utf8_sequence_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Where utf8_sequence_length gives 0: the length of the maximal ill-formed subpart at `p` (at least 1),
// the bytes that one U+FFFD stands for.
[[nodiscard]] size_t utf8_ill_formed_length(const char* p, const char* end);

// Decodes the well-formed sequence at `i` and moves past it; none, with `i` unchanged, for an ill-formed one.
[[nodiscard]] std::optional<char32_t> decode_utf8_at(std::string_view text, size_t& i);

// The text with each maximal ill-formed subpart replaced by one U+FFFD.
[[nodiscard]] std::string decode_utf8_replacing(std::string_view bytes);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

// The code points of a UTF-8 text, counted as the bytes that do not continue a sequence.
[[nodiscard]] size_t count_code_points(std::string_view text);
