#include "core/unicode_text.h"

#include <locale.h>
#include <wctype.h>

#include <system_error>

#include <fmt/format.h>

#include "core/utf8.h"

namespace {

// The C.UTF-8 locale carries the Unicode case tables independently of the user's locale.
locale_t unicode_ctype() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Matching the encodings directly keeps stray bytes, which are never white space, in place.
  auto white_prefix = [](std::string_view s) -> size_t {
    auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    if ((b(0) >= 0x09 && b(0) <= 0x0D) || b(0) == 0x20) return 1;
    if (b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
    if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) &&
        b(2) >= 0x80)
      return 3;
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    return 0;
  };
  while (size_t n = white_prefix(text)) text.remove_prefix(n);
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
      if (white_prefix(text.substr(text.size() - n)) == n) {
        text.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

bool is_unicode_whitespace_only(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

namespace {

// Maps every scalar value of the text: `special` may give a longer full mapping, else ASCII is mapped by
// `ascii` and the rest by the C.UTF-8 table `wide`.
template <class Ascii, class Wide>
std::string map_case(std::string_view text, char32_t special, std::string_view special_text, Ascii ascii, Wide wide) {
  std::string valid = decode_utf8_replacing(text);
  std::string out;
  out.reserve(valid.size());
  locale_t locale = unicode_ctype();
  for (size_t i = 0; i < valid.size();) {
    char32_t c = decode_utf8_at(valid, i).value();  // `valid` is well-formed throughout
    if (c == special) {
      out += special_text;
    } else if (c < 0x80) {
      append_utf8(out, ascii(c));
    } else {
      append_utf8(out, locale ? static_cast<char32_t>(wide(static_cast<wint_t>(c), locale)) : c);
    }
  }
  return out;
}

}  // namespace

// U+0130 and U+00DF are the common full mappings that are longer than their simple ones.
std::string unicode_lower(std::string_view text) {
  return map_case(text, 0x130, "i\xCC\x87", [](char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; },
                  towlower_l);
}

// "ß" becomes "SS".
std::string unicode_upper(std::string_view text) {
  return map_case(text, 0xDF, "SS", [](char32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }, towupper_l);
}

std::string path_text(const std::filesystem::path& path) { return decode_utf8_replacing(path.native()); }

std::string os_error_text(int code) { return os_error_text(std::error_code(code, std::generic_category())); }

std::string os_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}
