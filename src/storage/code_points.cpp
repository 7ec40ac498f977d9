/*
 * Converts text between UTF-8 and code points; one invalid sequence discards the whole decoding.
 */
#include "storage/code_points.h"

#include "core/utf8.h"

std::optional<std::u32string> to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // The loop has no increment of its own: decode_utf8_at moves i past the sequence.
    auto cp = decode_utf8_at(text, i);
    if (!cp) return std::nullopt;
    out += *cp;
  }
  return out;
}

std::string from_code_points(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}
