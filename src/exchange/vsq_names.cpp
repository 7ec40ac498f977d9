/*
 * Makes and takes apart the entry names of attachments, checks the paths an archive gives for
 * them, and swaps paths inside canvas text. The functions share no state, but two mirror each
 * other: imported_file_name() cuts off the id that attachment_entry_name() puts in front. With id
 * "7", "/x/a_b.txt" becomes "attachments/7_a_b.txt" and comes back as "a_b.txt", which holds as
 * long as the id has no "_" itself.
 */
#include "exchange/vsq_names.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "core/text.h"
#include "core/utf8.h"

namespace {

// Both separators count, whichever system wrote the path. A path that ends in one gives an empty
// name, which the callers replace with "attachment".
std::string_view last_component(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string attachment_entry_name(std::string_view attachment_id, std::string_view file_path) {
  std::string_view name = last_component(file_path);
  if (name.empty() || !is_utf8(name)) name = "attachment";
  std::string entry = "attachments/";
  entry += attachment_id;
  entry += '_';
  entry += name;
  return entry;
}

bool is_safe_attachment_zip_path(std::string_view zip_path) {
  std::string path(zip_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Tested after the backslashes are turned, so "attachments\x" passes too; the comparison is
  // case-sensitive.
  if (!path.starts_with("attachments/")) return false;
  size_t start = 0;
  // `<=` lets a trailing "/" yield one last empty component; the loop ends because `start` then
  // becomes size + 1.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view component(path.data() + start, end - start);
    // Whole components are compared: "attachments/a/../b" is refused, while "attachments/a..b"
    // passes.
    if (component == "..") return false;
    if (component.size() >= 2 && is_ascii_letter(component[0]) && component[1] == ':') return false;
    start = end + 1;
  }
  return true;
}

std::string imported_file_name(std::string_view zip_path) {
  std::string_view name = last_component(zip_path);
  if (name.empty() || !is_utf8(name)) return "attachment";
  // Only the first "_" cuts, so later ones stay in the name. A name without one is kept whole, and
  // "7_" gives an empty result.
  auto underscore = name.find('_');
  if (underscore != std::string_view::npos) name.remove_prefix(underscore + 1);
  return std::string(name);
}

bool has_browser_tile_markers(std::string_view text) {
  if (text.find("browser-structure") != std::string_view::npos) return true;
  // Attribute names in any case: the page's parser lower-cases them.
  static constexpr std::array<std::string_view, 3> attributes = {"data-browser-mode", "data-browser-tabs",
                                                                 "data-browser-locked-app"};
  const std::string lowered = ascii_lower(text);
  return std::any_of(attributes.begin(), attributes.end(),
                     [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

std::string replace_paths(std::string_view text, std::span<const PathReplacement> replacements) {
  // Candidates by first byte, longest first; equal lengths keep their given order.
  std::array<std::vector<const PathReplacement*>, 256> by_first{};
  bool any = false;
  for (const PathReplacement& r : replacements) {
    // An empty `from` has no first byte to file it under, and would match without moving forward.
    if (r.from.empty()) continue;
    // Plain char may be signed, so without the cast a non-ASCII byte could give an index outside
    // the table.
    by_first[static_cast<unsigned char>(r.from[0])].push_back(&r);
    any = true;
  }
  if (!any) return std::string(text);
  // Equal lengths keep their given order: the pointers into `replacements` compare as their places do.
  // (No stable_sort: libstdc++'s use of get_temporary_buffer in it is a warning under clang's C++23.)
  for (auto& list : by_first)
    std::sort(list.begin(), list.end(), [](const PathReplacement* a, const PathReplacement* b) {
      return a->from.size() != b->from.size() ? a->from.size() > b->from.size() : std::less<>()(a, b);
    });

  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const PathReplacement* match = nullptr;
    // The first hit is the longest one because of the sort. With "/a" to X and "/a/b" to Y, the
    // text "/a/b /a" becomes "Y X".
    for (const PathReplacement* candidate : by_first[static_cast<unsigned char>(text[i])]) {
      if (text.substr(i).starts_with(candidate->from)) {
        match = candidate;
        break;
      }
    }
    if (match) {
      out += match->to;
      i += match->from.size();
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}
