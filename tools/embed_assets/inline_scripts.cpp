/*
 * Scans HTML once from left to right and collects the text of inline scripts. inline_scripts jumps
 * over comments, recognises a script tag with tag_at, lets read_start_tag find where the tag ends
 * and whether it has a src, then searches for the end tag. Other tags are stepped over without
 * being parsed.
 */
#include "inline_scripts.h"

#include <cctype>

namespace {

// word must be lower case, since only the text is folded. at must not exceed text.size(), or the
// unsigned subtraction wraps round.
bool starts_with_ci(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when a tag name of `word` starts at `at` and ends there (not <scripts> or <scripting>).
bool tag_at(std::string_view html, size_t at, std::string_view word) {
  if (!starts_with_ci(html, at, word)) return false;
  size_t end = at + word.size();
  return end == html.size() || is_space(html[end]) || html[end] == '>' || html[end] == '/';
}

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    // CRLF and a lone CR each give one LF: "a\r\nb\rc" becomes "a\nb\nc".
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

struct StartTag {
  size_t end = 0;  // index just past '>'
  bool has_src = false;
};

// Reads the attributes of a start tag whose name ends at `at`. Quoted values may hold '>'.
Result<StartTag> read_start_tag(std::string_view html, size_t at) {
  StartTag tag;
  size_t i = at;
  while (i < html.size()) {
    char c = html[i];
    if (c == '>') {
      tag.end = i + 1;
      return tag;
    }
    if (is_space(c) || c == '/') {
      ++i;
      continue;
    }
    // A stray '=' gives an empty name, but the value step below still moves past it, so each pass
    // advances.
    size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    std::string_view name = html.substr(name_start, i - name_start);
    // The length check keeps names such as srcset from counting as src.
    if (name.size() == 3 && starts_with_ci(name, 0, "src")) tag.has_src = true;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        // Searches for the same kind of quote that opened the value, so the '>' in "a>b" does not
        // end the tag.
        size_t close = html.find(html[i], i + 1);
        if (close == std::string_view::npos) break;
        i = close + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return fail("unterminated <script> start tag");
}

}  // namespace

Result<std::vector<std::string>> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      size_t close = html.find("-->", i + 4);
      // A comment that never closes hides the rest of the page, so the scripts found so far are
      // returned without an error.
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    if (!tag_at(html, i + 1, "script")) {
      ++i;
      continue;
    }
    // The 1 steps over '<' and the 6 over "script".
    StartTag tag = TRY(read_start_tag(html, i + 1 + 6));
    // Script content is raw text: it ends at the first "</script", whatever comes before it.
    size_t close = tag.end;
    while ((close = html.find("</", close)) != std::string_view::npos && !tag_at(html, close + 2, "script")) ++close;
    if (close == std::string_view::npos) return fail("unterminated <script> element");
    // In <script>a</script>, tag.end is 8 and close is 9, which leaves "a".
    if (!tag.has_src) scripts.push_back(normalize_newlines(html.substr(tag.end, close - tag.end)));
    // Resumes after "</", so the end tag is not taken for a new start tag.
    i = close + 2;
  }
  return scripts;
}
