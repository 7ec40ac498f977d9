/*
 * Reads a page size in two passes over lower-cased words: first as one or two lengths with units,
 * then as a paper name with an optional orientation. The two forms can't be mixed, and whatever
 * fits neither gives no size. All results are in inches.
 */
#include "platform/gtk/css_page_size.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

namespace gtk_host {
namespace {

struct NamedSize {
  std::string_view name;
  double width, height;  // in inches, portrait
};

// Inches in one millimetre, so 210 * mm is about 8.27.
constexpr double mm = 1 / 25.4;
constexpr std::array named_sizes{
    NamedSize{"a5", 148 * mm, 210 * mm},    NamedSize{"a4", 210 * mm, 297 * mm},
    NamedSize{"a3", 297 * mm, 420 * mm},    NamedSize{"b5", 176 * mm, 250 * mm},
    NamedSize{"b4", 250 * mm, 353 * mm},    NamedSize{"jis-b5", 182 * mm, 257 * mm},
    NamedSize{"jis-b4", 257 * mm, 364 * mm}, NamedSize{"letter", 8.5, 11},
    NamedSize{"legal", 8.5, 14},            NamedSize{"ledger", 11, 17},
};

// Inches per unit. The names are in lower case because the input is lowered before it is split.
constexpr std::array<std::pair<std::string_view, double>, 7> units{{
    {"in", 1}, {"cm", 10 * mm}, {"mm", mm}, {"q", mm / 4}, {"pt", 1.0 / 72}, {"pc", 1.0 / 6}, {"px", 1.0 / 96}}};

// The number is read as far as it goes and the rest must be exactly a unit: "210mm" splits into
// 210 and "mm". A bare "0" has no unit and gives none.
std::optional<double> length_inches(std::string_view token) {
  double number = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
  if (error != std::errc() || end == token.data()) return std::nullopt;
  std::string_view unit = token.substr(static_cast<size_t>(end - token.data()));
  for (auto [name, inches] : units)
    if (unit == name) return number * inches;
  return std::nullopt;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      if (!current.empty()) out.push_back(std::exchange(current, {}));
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// The number parser accepts "inf" and "nan", so "infin" arrives here as an infinite count of
// inches. Negative and zero lengths stop here too.
bool usable(const PaperInches& paper) {
  return std::isfinite(paper.width) && std::isfinite(paper.height) && paper.width > 0 && paper.height > 0;
}

}  // namespace

std::optional<PaperInches> css_page_size(std::string_view size) {
  std::vector<std::string> tokens = words(ascii_lower(size));
  if (tokens.empty() || tokens.size() > 2) return std::nullopt;

  std::vector<double> lengths;
  for (const std::string& token : tokens)
    if (auto inches = length_inches(token)) lengths.push_back(*inches);
  // Every word was a length. A single one makes a square: "5in" is 5 by 5.
  if (lengths.size() == tokens.size()) {
    PaperInches paper{lengths[0], lengths.size() == 2 ? lengths[1] : lengths[0]};
    return usable(paper) ? std::optional(paper) : std::nullopt;
  }
  // Some words were lengths and others not, as in "5in landscape".
  if (!lengths.empty()) return std::nullopt;

  std::optional<PaperInches> named;
  std::optional<bool> landscape;
  // Name and orientation may come in either order, each at most once. A word that is neither, such
  // as "auto", ends the search with no size.
  for (const std::string& token : tokens) {
    if (token == "landscape" || token == "portrait") {
      if (landscape) return std::nullopt;
      landscape = token == "landscape";
      continue;
    }
    if (named) return std::nullopt;
    for (const NamedSize& entry : named_sizes)
      if (token == entry.name) named = PaperInches{entry.width, entry.height};
    if (!named) return std::nullopt;
  }
  if (!named) return std::nullopt;
  // The table is portrait, so "a4 landscape" becomes about 11.69 by 8.27.
  if (landscape.value_or(false)) std::swap(named->width, named->height);
  return named;
}

}  // namespace gtk_host
