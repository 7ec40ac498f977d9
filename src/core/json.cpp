/*
 * Reads JSON text into ordered values and writes values back as compact text. The two parsers that
 * care about repeated keys feed the library's parse events into a builder that keeps a stack of
 * open containers, while the lenient one uses the library's own parser. Writing walks the tree
 * recursively and copies text prepared by JsonTextWriter straight through. Both the tree writer
 * and JsonTextWriter escape strings with the same routine.
 */
#include "core/json.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/utf8.h"

namespace {

// Builds an ordered value like nlohmann's DOM parser; a repeated key either stops the parse or is noted.
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  // With true, the first repeated key ends the parse with an error; with false, its path is
  // recorded and the later value replaces the earlier one.
  explicit StrictBuilder(bool stop_at_repeat) : stop_at_repeat_(stop_at_repeat) {}

  // Each value event hands its value to put and returns true, which tells the parser to go on;
  // returning false stops it.
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  // An open container lives in its own frame and joins its parent only when it closes, so the
  // parent's pending key has to stay in the parent's frame meanwhile.
  bool start_object(std::size_t) override {
    stack_.push_back({Json::object(), {}});
    return true;
  }
  bool key(string_t& k) override {
    // Earlier members are already stored by the time the next key arrives, so looking in the open
    // object is enough to find a repeat.
    if (stack_.back().value.contains(k)) {
      if (stop_at_repeat_) {
        error_ = "duplicate field `" + k + "`";
        return false;
      }
      std::vector<std::string> path;
      // The enclosing frames give the path and the innermost one is left out, since k stands for
      // it: in {"a":[{"b":1,"b":2}]} the path is "a", "[]", "b". A key that stands three times is
      // listed twice.
      for (size_t i = 0; i + 1 < stack_.size(); ++i) path.push_back(stack_[i].value.is_object() ? stack_[i].key : "[]");
      path.push_back(k);
      repeated.push_back(std::move(path));
    }
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    stack_.push_back({Json::array(), {}});
    return true;
  }
  bool end_array() override { return close(); }
  // Only this handler sets error_byte_, which is how a syntax error is told from a stop at a
  // repeated key.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    error_byte_ = position;
    return false;
  }

  Json result;
  std::string error_;
  std::optional<size_t> error_byte_;  // where a syntax error was found
  std::vector<std::vector<std::string>> repeated;

 private:
  bool stop_at_repeat_;
  struct Frame {
    Json value;
    std::string key;
  };
  // Places a finished value: as the result when no container is open, under the pending key in an
  // object, or at the end of an array. Assigning to an existing key overwrites its value but keeps
  // its first position, so {"a":1,"b":2,"a":3} gives {"a":3,"b":2}.
  bool put(Json v) {
    if (stack_.empty()) {
      result = std::move(v);
    } else if (stack_.back().value.is_object()) {
      stack_.back().value[stack_.back().key] = std::move(v);
    } else {
      stack_.back().value.push_back(std::move(v));
    }
    return true;
  }
  // The frame must be popped before put runs, so that the finished container goes into its parent
  // and not into itself.
  bool close() {
    Json done = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(done));
  }
  std::vector<Frame> stack_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text, bool plain_refusal) {
  StrictBuilder builder(true);
  // The last two arguments demand that the input ends after the value and refuse comments.
  bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true, false);
  // A repeated key leaves error_byte_ empty, so its "duplicate field" message is kept even with
  // plain_refusal. The floor of 1 keeps the reported position counted from 1.
  if (!ok && plain_refusal && builder.error_byte_)
    return fail("the text is not JSON (unreadable at byte " + std::to_string(std::max<size_t>(1, *builder.error_byte_)) + ")");
  if (!ok) return fail(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
  return std::move(builder.result);
}

Result<JsonWithRepeats> parse_json_noting_repeats(std::string_view text) {
  StrictBuilder builder(false);
  bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return fail(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
  return JsonWithRepeats{std::move(builder.result), std::move(builder.repeated)};
}

// The library reports bad text by throwing; the catch turns that into a failed Result, so callers
// need no handler of their own.
Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
}

std::string json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point number";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    // Binary values end up here, including those made by JsonTextWriter.
    default: return "value";
  }
}

namespace {

// The binary subtype that marks a binary value as written JSON text.
constexpr std::uint64_t written_json_subtype = 0x4A534F4E;  // "JSON"

// The subtype separates text made by JsonTextWriter from ordinary binary data, which must not be
// copied out as JSON.
bool is_written_json(const Json& value) {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == written_json_subtype;
}

// Writes what nlohmann's compact dump writes, without its byte-by-byte decoding of every text: a text
// that is already UTF-8 (nearly all are) is escaped in runs, anything else is left to nlohmann.
void append_dumped(std::string& out, const Json& value) {
  // Serves keys and string values alike, so bad bytes in a key are replaced too.
  auto text = [&out](const std::string& bytes) {
    if (is_utf8(bytes))
      append_json_string(out, bytes);
    else
      out += Json(bytes).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        text(key);
        out += ':';
        append_dumped(out, member);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_dumped(out, item);
      }
      out += ']';
      break;
    }
    case Json::value_t::string: text(value.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::binary:
      // The bytes are copied without parsing, so a malformed piece given to JsonTextWriter would
      // make the whole output malformed. Other binary values fall through to the library's writer.
      if (is_written_json(value)) {
        const auto& bytes = value.get_binary();
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        break;
      }
      [[fallthrough]];
    default: out += value.dump(-1, ' ', false, Json::error_handler_t::replace);  // numbers and the rest
  }
}

}  // namespace

std::string json_dump(const Json& value) {
  std::string out;
  append_dumped(out, value);
  return out;
}

namespace {

// These two overloads let append_escaped write to a string or to a byte vector with one body.
void put(std::string& out, std::string_view text) { out.append(text); }
void put(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

template <class Out>
void append_escaped(Out& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  put(out, "\"");
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up, the parts of multi-byte characters, do not compare as
    // below 0x20 and pass through unchanged.
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the plain bytes gathered since the last escape in one go. For a"b, the quote at index
    // 1 flushes "a" and sets run to 2; the "b" is copied after the loop.
    put(out, text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': put(out, "\\\""); break;
      case '\\': put(out, "\\\\"); break;
      case '\b': put(out, "\\b"); break;
      case '\f': put(out, "\\f"); break;
      case '\n': put(out, "\\n"); break;
      case '\r': put(out, "\\r"); break;
      case '\t': put(out, "\\t"); break;
      default: {
        const char code[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        put(out, std::string_view(code, sizeof code));
      }
    }
  }
  put(out, text.substr(run));
  put(out, "\"");
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) { append_escaped(out, text); }

void JsonTextWriter::reserve(size_t size) { bytes_.reserve(size); }

void JsonTextWriter::raw(std::string_view text) { put(bytes_, text); }

void JsonTextWriter::string(std::string_view text) { append_escaped(bytes_, text); }

// Moves the bytes out rather than copying them, so it can only be called on a writer being given
// up, as in std::move(writer).finish().
Json JsonTextWriter::finish() && { return Json::binary(std::move(bytes_), written_json_subtype); }
