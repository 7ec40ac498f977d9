/*
 * Encodes bytes as padded Base64 and decodes it strictly, with error texts that name the offending
 * byte and its offset. Both directions use one alphabet; the decoder inverts it through a table
 * computed at compile time. Decoding handles all quads but the last in a plain loop, then treats
 * the last one separately for padding, length and leftover bits.
 */
#include "core/base64.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char pad = '=';

// Entries outside the alphabet stay at -1, including the one for "=", so padding inside an earlier
// quad is reported as an invalid symbol.
constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return values;
}
constexpr std::array<int8_t, 256> symbol_values = make_values();

int value_of(unsigned char c) { return symbol_values[c]; }

std::string invalid_symbol(size_t offset, unsigned char byte) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended over its
    // neighbours where char is signed.
    uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits: the single byte "M" (77) gives the indexes 19 and 16,
    // hence "TQ==".
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : pad;
    out += pad;
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  const size_t length = text.size();
  const size_t remainder = length % 4;
  // A lone trailing byte that is no symbol (a line break, say) is named before the length is judged.
  if (remainder == 1) {
    auto last = static_cast<unsigned char>(text[length - 1]);
    if (last != pad && value_of(last) < 0) return fail(invalid_symbol(length - 1, last));
  }
  // Every quad but the last is decoded plainly; the last may carry padding.
  size_t body = length - remainder;
  // The last full quad is held back for the padding code: length 8 gives body 4, and length 6
  // gives body 4 with two symbols left over.
  if (remainder == 0) body = body >= 4 ? body - 4 : 0;

  std::string out;
  out.reserve(length / 4 * 3 + 3);
  for (size_t i = 0; i < body; i += 4) {
    uint32_t n = 0;
    for (size_t k = 0; k < 4; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      int v = value_of(c);
      if (v < 0) return fail(invalid_symbol(i + k, c));
      n = (n << 6) | static_cast<uint32_t>(v);
    }
    out += static_cast<char>((n >> 16) & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }

  std::array<uint32_t, 4> morsels{};
  size_t symbols = 0;
  size_t padding = 0;
  size_t first_padding = 0;
  unsigned char last_symbol = 0;
  for (size_t k = 0; body + k < length; ++k) {
    auto c = static_cast<unsigned char>(text[body + k]);
    if (c == pad) {
      // Padding may only follow two or three symbols of the quad.
      if (k < 2) return fail(invalid_symbol(body + k, c));
      if (padding == 0) first_padding = k;
      ++padding;
      continue;
    }
    // The error names the first "=", not the symbol after it: "TQ=A" reports byte 61 at offset 2.
    if (padding > 0) return fail(invalid_symbol(body + first_padding, pad));
    int v = value_of(c);
    if (v < 0) return fail(invalid_symbol(body + k, c));
    last_symbol = c;
    morsels[symbols++] = static_cast<uint32_t>(v);
  }
  // Reached with a single leftover symbol, which carries 6 bits and cannot form a byte. Empty
  // input is exempt and decodes to an empty string.
  if (length > 0 && symbols < 2) return fail(fmt::format("Invalid input length: {}", body + symbols));
  // Padding is mandatory: "TQ" has two symbols and no "=", so it is refused, while "TQ==" passes.
  if ((padding + symbols) % 4 != 0) return fail("Invalid padding");

  const size_t bytes = symbols * 6 / 8;
  // The symbols are packed from the top bit down, so the decoded bytes are the highest ones; two
  // symbols give one byte, three give two and four give three.
  uint32_t n = (morsels[0] << 26) | (morsels[1] << 20) | (morsels[2] << 14) | (morsels[3] << 8);
  uint32_t spare = ~uint32_t{0} >> (bytes * 8);
  // Bits below the last whole byte must be zero, so each byte sequence has one accepted spelling.
  // "TR==" would also give "M" but has such a bit set, and fails with symbol 82 at offset 1.
  if (n & spare) return fail(fmt::format("Invalid last symbol {}, offset {}.", last_symbol, body + symbols - 1));
  for (size_t b = 0; b < bytes; ++b) out += static_cast<char>((n >> (24 - 8 * b)) & 0xFF);
  return out;
}
