/*
 * Parses a line in one forward pass over the caller's text, building the value in place by
 * recursive descent. The methods share one pointer: each construct is entered at its first
 * character and left just past its last. The first false travels straight up through `document`,
 * and the half-built value is dropped, so nothing has to be undone. `parse_line_json` then gives
 * the same text to `parse_json` from its start, while the two direct entry points return none.
 */
#include "codex/line_json.h"

#include <cstdint>
#include <type_traits>

#include "core/utf8.h"

namespace codex {

namespace {

// Deeper values go to the general reader, which needs no stack for them.
constexpr int max_depth = 64;
// Integers of at most this many digits fit either integer type exactly.
constexpr int max_integer_digits = 18;
// Room made at once for the members of an object: a streamed line's objects seldom have more.
constexpr size_t usual_members = 4;

// Every method answers false where the text is not JSON or takes a form left to the general reader.
template <class J>
class DirectReader {
 public:
  explicit DirectReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Takes only an object at the top, with nothing but white space around it: `{} x` is refused
  // because the pointer stops short of the end.
  bool document(J& out) {
    skip_space();
    if (p_ == end_ || *p_ != '{') return false;
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool value(J& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        return literal("true", out, J(true));
      case 'f':
        return literal("false", out, J(false));
      case 'n':
        return literal("null", out, J(nullptr));
      default:
        // Also reached by characters that start no value, such as `]` or a stray letter; `integer`
        // refuses them because it finds no digit.
        return integer(out);
    }
  }

  // Compares the word alone, so `truex` passes here; the enclosing object or array then refuses
  // the `x`, as it accepts only a comma or its closing bracket.
  bool literal(std::string_view word, J& out, J value) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    out = std::move(value);
    return true;
  }

  // Small integers only: fractions, exponents and long digit runs keep the general reader's rounding.
  bool integer(J& out) {
    bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    // May wrap on a long run of digits, which is defined for an unsigned type; the count check
    // below refuses such a number before the value is used.
    uint64_t value = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') value = value * 10 + static_cast<uint64_t>(*p_++ - '0');
    auto count = p_ - digits;
    // Refuses a lone `-` (no digits) and `007` (leading zero), while a single `0` passes.
    if (count == 0 || count > max_integer_digits || (count > 1 && *digits == '0')) return false;
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    // As the general reader types them: a sign makes a signed integer, else unsigned.
    if (negative)
      out = -static_cast<int64_t>(value);
    else
      out = value;
    return true;
  }

  bool string(std::string& out) {
    ++p_;  // the opening quote
    // Start of the bytes not yet copied. Plain characters and multi-byte sequences are only
    // stepped over, then appended together at the next backslash or quote: for `ab\ncd`, `ab` is
    // copied at the backslash, `escape` adds the line feed, and `cd` is copied at the closing
    // quote.
    const char* run = p_;
    for (;;) {
      while (p_ != end_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t n = utf8_sequence_length(p_, end_);
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      out.append(run, p_);
      if (!escape(out)) return false;
      run = p_;
    }
  }

  // At a backslash: appends what the escape stands for.
  bool escape(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    uint32_t cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  bool hex4(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
      else return false;
      out = out * 16 + digit;
    }
    return true;
  }

  bool object(J& out, int depth) {
    // The outermost object has depth 1, so 64 nested levels are read and the 65th is refused,
    // which bounds the recursion.
    if (depth > max_depth) return false;
    ++p_;
    out = J(J::value_t::object);
    auto& members = out.template get_ref<typename J::object_t&>();
    if constexpr (requires { members.reserve(usual_members); }) members.reserve(usual_members);
    skip_space();
    // The empty object is settled before the loop, so after a comma the loop can insist on another
    // key and `{"a":1,}` is refused.
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      // A repeated member: which one wins is the general reader's rule.
      J* slot;
      if constexpr (std::is_same_v<J, Json>) {
        // Searches all earlier members for each key, which is cheap for a few members but grows
        // with the square of their number.
        for (const auto& member : members)
          if (member.first == key) return false;
        members.emplace_back(std::move(key), J());
        // Stays valid while the value is read, because the recursion grows only containers inside
        // this slot; `members` itself grows again only on the next round.
        slot = &members.back().second;
      } else {
        auto [at, added] = members.try_emplace(std::move(key));
        if (!added) return false;
        slot = &at->second;
      }
      if (!value(*slot, depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_++ != ',') return false;
    }
  }

  bool array(J& out, int depth) {
    if (depth > max_depth) return false;
    ++p_;
    out = J(J::value_t::array);
    auto& items = out.template get_ref<typename J::array_t&>();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      // The element is added first and filled in place. After a trailing comma, as in `[1,]`,
      // `value` meets the bracket and refuses it.
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_++ != ',') return false;
    }
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<Json> parse_line_json_directly(std::string_view text) {
  Json value;
  if (!DirectReader<Json>(text).document(value)) return std::nullopt;
  return value;
}

std::optional<SortedJson> parse_sorted_line_json_directly(std::string_view text) {
  SortedJson value;
  if (!DirectReader<SortedJson>(text).document(value)) return std::nullopt;
  return value;
}

Result<Json> parse_line_json(std::string_view text) {
  // Malformed lines fall through here too: the direct reader gives no reason for refusing, so the
  // error is the one from `parse_json`.
  if (auto value = parse_line_json_directly(text)) return std::move(*value);
  return parse_json(text);
}

}  // namespace codex
