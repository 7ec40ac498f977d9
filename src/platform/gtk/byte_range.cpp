/*
 * Turns the text of a Range header into a first and last byte that fit a file of the given size.
 * Syntax it can't use falls back to the whole file; a well-formed range that covers no byte of the
 * file is unsatisfiable.
 */
#include "platform/gtk/byte_range.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace gtk_host {
namespace {

std::optional<uint64_t> read_number(std::string_view text) {
  text = trim_whitespace(text);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  // An unsigned parse takes no sign, and stopping before the end refuses trailing text, so "12x",
  // "+5" and a number past 64 bits give none.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest parse_range_header(std::optional<std::string_view> header, uint64_t size) {
  RangeRequest whole;
  if (!header) return whole;
  std::string_view text = trim_whitespace(*header);
  constexpr std::string_view unit = "bytes=";
  if (text.size() < unit.size() || ascii_lower(text.substr(0, unit.size())) != unit) return whole;
  text.remove_prefix(unit.size());
  if (text.find(',') != std::string_view::npos) return whole;
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = trim_whitespace(text.substr(0, dash));
  std::string_view last_text = trim_whitespace(text.substr(dash + 1));

  ByteRange range;
  if (first_text.empty()) {  // the last n bytes
    auto suffix = read_number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeKind::unsatisfiable, {}};
    // With 1000 bytes, "-200" gives 800 to 999 and "-5000" is cut to 0 to 999.
    range.first = size - std::min(*suffix, size);
    range.last = size - 1;
  } else {
    auto first = read_number(first_text);
    if (!first) return whole;
    std::optional<uint64_t> last;
    if (!last_text.empty()) {
      last = read_number(last_text);
      if (!last || *last < *first) return whole;
    }
    // This also catches an empty file, so `size - 1` below can't wrap around.
    if (*first >= size) return {RangeKind::unsatisfiable, {}};
    range.first = *first;
    range.last = std::min(last.value_or(size - 1), size - 1);
  }
  return {RangeKind::partial, range};
}

}  // namespace gtk_host
