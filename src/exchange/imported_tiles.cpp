#include "exchange/imported_tiles.h"

#include <array>
#include <optional>

#include "core/json.h"
#include "core/utf8.h"

namespace {

enum class Record { allow_local, locked_app, initial_state };

struct RecordName {
  std::string_view name;
  Record record;
};

constexpr std::array<RecordName, 3> record_names = {{
    {"data-browser-allow-local", Record::allow_local},
    {"data-browser-locked-app", Record::locked_app},
    {"data-resource-initial-state", Record::initial_state},
}};

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `name` stands at `at` as a whole attribute name: the parser lower-cases names, and a name runs
// until white space, "/", ">" or "=".
bool name_at(std::string_view text, size_t at, std::string_view name) {
  if (text.size() - at < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (ascii_lower_char(text[at + i]) != name[i]) return false;
  const size_t end = at + name.size();
  return end == text.size() || is_html_space(text[end]) || text[end] == '/' || text[end] == '>' || text[end] == '=';
}

struct AttributeValue {
  size_t end;              // just past the attribute
  std::string_view value;  // as written, character references and all
};

// The value of the attribute whose name ends at `at`, read as the parser reads it: "=" between optional
// white space, then a quoted value or one that runs to white space or ">". Without "=", an empty value.
AttributeValue value_after(std::string_view text, size_t at) {
  size_t i = at;
  while (i < text.size() && is_html_space(text[i])) ++i;
  if (i >= text.size() || text[i] != '=') return {at, {}};
  ++i;
  while (i < text.size() && is_html_space(text[i])) ++i;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    const size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) return {text.size(), text.substr(i + 1)};
    return {close + 1, text.substr(i + 1, close - i - 1)};
  }
  const size_t start = i;
  while (i < text.size() && !is_html_space(text[i]) && text[i] != '>') ++i;
  return {i, text.substr(start, i - start)};
}

// The value with its character references read; nothing for a reference this reader does not know
// (the page's parser knows many more), so that such a value is never taken for harmless.
std::optional<std::string> decode_references(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    // An "&" that no name or number follows stands for itself.
    if (i + 1 >= raw.size() || !(is_ascii_alnum(raw[i + 1]) || raw[i + 1] == '#')) {
      out += '&';
      continue;
    }
    const size_t semicolon = raw.find(';', i);
    if (semicolon == std::string_view::npos) return std::nullopt;
    const std::string_view reference = raw.substr(i + 1, semicolon - i - 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> named = {{
        {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"}, {"nbsp", "\xc2\xa0"},
    }};
    bool known = false;
    for (auto [name, replacement] : named) {
      if (reference == name) {
        out += replacement;
        known = true;
      }
    }
    if (!known) {
      if (reference.size() < 2 || reference[0] != '#') return std::nullopt;
      const bool hex = reference[1] == 'x' || reference[1] == 'X';
      const std::string_view digits = reference.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 6) return std::nullopt;
      char32_t code = 0;
      for (char c : digits) {
        int digit = c >= '0' && c <= '9' ? c - '0' : -1;
        if (hex && digit < 0) digit = ascii_lower_char(c) >= 'a' && ascii_lower_char(c) <= 'f' ? ascii_lower_char(c) - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      }
      // The parser maps these to other characters.
      if (code == 0 || (code >= 0x80 && code <= 0x9f) || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
        return std::nullopt;
      append_utf8(out, code);
    }
    i = semicolon;
  }
  return out;
}

// `allowLocal` false where it is true; whether anything changed.
bool take_back_local_access(Json& record) {
  if (!record.is_object()) return false;
  auto it = record.find("allowLocal");
  if (it == record.end() || *it != true) return false;
  *it = false;
  return true;
}

// The attribute's value in double quotes, escaped for the parser.
std::string quoted_attribute(std::string_view name, std::string_view value) {
  std::string out(name);
  out += "=\"";
  for (char c : value) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  out += '"';
  return out;
}

// One pass from left to right. A record that is replaced is not looked into again in this pass.
std::string one_pass(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != 'd' && text[at] != 'D') continue;
    const RecordName* found = nullptr;
    for (const RecordName& candidate : record_names)
      if (name_at(text, at, candidate.name)) found = &candidate;
    if (!found) continue;
    const AttributeValue attribute = value_after(text, at + found->name.size());
    std::optional<std::string> replacement;
    if (found->record == Record::allow_local) {
      replacement = "";
    } else if (attribute.value.find_first_not_of(" \t\n\f\r") != std::string_view::npos) {
      // An empty record (a plain tile's locked app) grants nothing and stays as it is.
      auto decoded = decode_references(attribute.value);
      auto record = decoded ? parse_json(*decoded) : Result<Json>(fail(""));
      if (!record) {
        replacement = "";
      } else {
        bool changed = take_back_local_access(*record);
        if (found->record == Record::initial_state && record->is_object()) {
          if (auto app = record->find("lockedApp"); app != record->end()) changed = take_back_local_access(*app) || changed;
        }
        if (changed) replacement = quoted_attribute(found->name, json_dump(*record));
      }
    }
    if (!replacement) continue;
    out.append(text.substr(copied, at - copied));
    out += *replacement;
    copied = attribute.end;
    at = attribute.end - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string without_tile_local_access(std::string_view text) {
  // Until nothing changes: a record written as text (outside any tag) may hold markup that the parser
  // takes for a tile, and its rewritten value still holds it.
  std::string current = one_pass(text);
  for (std::string next = one_pass(current); next != current; next = one_pass(current)) current = std::move(next);
  return current;
}
