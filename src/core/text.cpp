/*
 * ASCII case mapping, white-space trimming and a file-ending test, working on bytes without a
 * locale.
 */
#include "core/text.h"

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The result is a view into the caller's bytes and is valid only as long as they are.
std::string_view trim_whitespace(std::string_view text) {
  auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool has_vsq_extension(std::string_view text) {
  // The size check must come first: for shorter text the subtraction wraps round and substr
  // throws.
  return text.size() >= 4 && ascii_lower(text.substr(text.size() - 4)) == ".vsq";
}
