#include "platform/gtk/bridge_protocol.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/base64.h"
#include "core/utf8.h"

namespace gtk_host {
namespace {

constexpr std::string_view unreadable_request = "Invalid bridge request: {}";

size_t skip_space(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

// The end of the string token that starts at `at` (on its quote), or npos; escapes are skipped unread.
size_t string_end(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

// The end of the value that starts at `at`, or npos: strings and nested brackets are passed over whole.
size_t value_end(std::string_view text, size_t at) {
  int depth = 0;
  for (size_t i = at; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      i = string_end(text, i);
      if (i == std::string_view::npos) return i;
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    }
    if (depth == 0 && (c == ',')) return i;
    ++i;
  }
  return std::string_view::npos;
}

constexpr double max_safe_integer = 9007199254740991.0;  // 2^53 - 1: the page reads ids as doubles

bool is_safe_integer(const Json& id) {
  if (id.is_number_unsigned()) return id.get<uint64_t>() <= static_cast<uint64_t>(max_safe_integer);
  if (id.is_number_integer()) return std::abs(static_cast<double>(id.get<int64_t>())) <= max_safe_integer;
  return false;
}

// The id a refusal is answered under: the id itself when it is a safe integer, else the safe integer its
// text reads back as (the string "5008", the number 12.0), else null.
Json answerable_id(const Json& id) {
  if (is_safe_integer(id)) return id;
  if (id.is_number_float()) {
    double value = id.get<double>();
    if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) <= max_safe_integer)
      return static_cast<int64_t>(value);
    return nullptr;
  }
  if (id.is_string()) {
    const std::string& text = id.get_ref<const std::string&>();
    bool digits = !text.empty() && text.size() <= 16 &&
                  std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && (text == "0" || text[0] != '0')) {
      Json value = std::stoll(text);
      if (is_safe_integer(value)) return value;
    }
  }
  return nullptr;
}

// The numeric "id" of a top-level object that the strict reader refused (a repeated key, a lone
// surrogate, text after the value), so that the refusal still reaches its caller. The first "id" wins.
Json readable_request_id(std::string_view text) {
  size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return nullptr;
  at = skip_space(text, at + 1);
  while (at < text.size() && text[at] == '"') {
    size_t key_end = string_end(text, at);
    if (key_end == std::string_view::npos) return nullptr;
    std::string_view key = text.substr(at + 1, key_end - at - 2);
    at = skip_space(text, key_end);
    if (at >= text.size() || text[at] != ':') return nullptr;
    at = skip_space(text, at + 1);
    size_t end = value_end(text, at);
    if (end == std::string_view::npos) return nullptr;
    if (key == "id") {
      auto value = parse_json_strict(text.substr(at, end - at));
      return value ? answerable_id(*value) : Json(nullptr);
    }
    at = skip_space(text, end);
    if (at >= text.size() || text[at] != ',') return nullptr;
    at = skip_space(text, at + 1);
  }
  return nullptr;
}

BridgeRejection reject(Json id, std::string reason) {
  return {std::move(id), fmt::format(fmt::runtime(unreadable_request), reason)};
}

}  // namespace

std::variant<BridgeRequest, BridgeRejection> parse_bridge_request(std::string_view text) {
  if (text.size() > bridge_request_limit) return oversized_request(text.substr(0, bridge_request_head));
  auto parsed = parse_json_strict(text, true);
  if (!parsed) return reject(readable_request_id(text), parsed.error());
  Json& message = *parsed;
  if (!message.is_object()) return reject(nullptr, "expected an object");
  auto id = message.find("id");
  if (id == message.end()) return reject(nullptr, "missing numeric id");
  if (!is_safe_integer(*id)) return reject(answerable_id(*id), "the id is not a safe integer");
  Json request_id = *id;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return reject(request_id, "missing command name");

  BridgeRequest request{request_id, cmd->get<std::string>(), {}};
  auto args = message.find("args");
  auto bytes = message.find("bytes");
  if (args != message.end() && bytes != message.end()) return reject(request_id, "both args and bytes given");
  if (bytes != message.end()) {
    if (!bytes->is_string() || !base64_decode(bytes->get_ref<const std::string&>()))
      return reject(request_id, "bytes must be base64 text");
    request.args.raw_bytes = true;
  } else if (args != message.end() && !args->is_null()) {
    request.args.json = std::move(*args);
  }
  return request;
}

BridgeRejection oversized_request(std::string_view head) {
  // Refused unread; the id is taken from the head, where the page writes it.
  return reject(readable_request_id(head.substr(0, bridge_request_head)),
                fmt::format("the request is larger than the limit of {} MiB", bridge_request_limit >> 20));
}

std::string reply_text(const Json& id, const Result<Json>& result) {
  // Written around the value's own text: a reply can carry megabytes, which are not copied into a
  // second tree first.
  std::string text = "{\"id\":" + json_dump(id);
  if (result) {
    text += ",\"ok\":true,\"value\":";
    text += json_dump(*result);
  } else {
    text += ",\"ok\":false,\"error\":";
    text += json_dump(Json(result.error()));
  }
  text += '}';
  return text;
}

std::string event_text(std::string_view event, const Json& payload) {
  return event_text_around(event, json_dump(payload));
}

std::string event_text_around(std::string_view event, std::string_view payload_text) {
  // The text of {"event", "payload"}, written around the payload's own text instead of a copied tree.
  std::string text = event_text_head(event);
  text += payload_text;
  text += '}';
  return text;
}

std::string event_text_head(std::string_view event) {
  return "{\"event\":" + json_dump(Json(std::string(event))) + ",\"payload\":";
}

std::string dispatch_script(std::string_view type, std::string_view detail) {
  // Both arguments become JS string literals; JSON string syntax is a subset of JS string syntax.
  if (!is_utf8(detail)) {
    return fmt::format("window.__elvoraDeliver({},{});", json_dump(Json(std::string(type))),
                       json_dump(Json(std::string(detail))));
  }
  std::string script = "window.__elvoraDeliver(" + json_dump(Json(std::string(type))) + ",";
  script.reserve(script.size() + detail.size() + detail.size() / 8 + 8);
  append_json_string(script, detail);
  script += ");";
  return script;
}

bool travels_as_argument(std::string_view detail) {
  return detail.find('\0') == std::string_view::npos && detail.find(batch_separator) == std::string_view::npos &&
         is_utf8(detail);
}

GVariant* dispatch_all_arguments(std::string_view type, std::string batch) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  std::string kind(type);
  g_variant_builder_add(&arguments, "{sv}", "type", g_variant_new_string(kind.c_str()));
  // The variant takes the text over instead of a copy; the bytes include the terminating NUL.
  auto* text = new std::string(std::move(batch));
  g_variant_builder_add(&arguments, "{sv}", "batch",
                        g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
                                                [](gpointer data) { delete static_cast<std::string*>(data); }, text));
  return g_variant_builder_end(&arguments);
}

std::string isolated_bridge_script(std::string_view label, std::string_view version, const Json& services,
                                   bool forwards_requests) {
  // Runs in the isolated world of the top frame only. The page (main world) sees neither
  // window.webkit nor __elvoraDeliver; it talks through CustomEvents on the shared document.
  constexpr std::string_view body = R"JS((() => {
  const handlers = window.webkit.messageHandlers;
  const bridge = handlers.%HANDLER%;
  const shell = handlers.%LINK%;
  const root = document.documentElement;
  if (root) {
    root.dataset.elvoraLabel = %LABEL%;
    root.dataset.elvoraVersion = %VERSION%;
    root.dataset.elvoraServices = %SERVICES%;
  }
  if (%FORWARDS%) {
    const ignore = () => {};
    const answer = (detail) => {
      if (typeof detail === 'string') document.dispatchEvent(new CustomEvent('elvora:rep', {detail}));
    };
    document.addEventListener('elvora:req', (event) => {
      if (typeof event.detail === 'string') bridge.postMessage(event.detail).then(answer, ignore);
    });
  }
  const kinds = new Set(['elvora:rep', 'elvora:event', 'elvora:channel']);
  Object.defineProperty(window, '__elvoraDeliver', {
    value: (type, detail) => {
      if (kinds.has(type)) document.dispatchEvent(new CustomEvent(type, {detail}));
    },
  });
  // A batch: the details, each followed by the separator.
  Object.defineProperty(window, '__elvoraDeliverAll', {
    value: (type, batch) => {
      if (!kinds.has(type)) return;
      const details = batch.split('\x1e');
      details.pop();
      for (const detail of details) document.dispatchEvent(new CustomEvent(type, {detail}));
    },
  });
  // A link that opens in a new window goes to the system's program instead, unless the page handled
  // the click itself. The check waits until every listener has run; the engine's own new-window
  // request is refused natively.
  window.addEventListener('click', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const link = event.target.closest('a[href]');
    if (!link || (link.getAttribute('target') || '').toLowerCase() !== '_blank') return;
    const href = link.href;
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
    setTimeout(() => { if (!event.defaultPrevented) shell.postMessage(href); }, 0);
  });
})();)JS";
  std::string script(body);
  auto replace = [&script](std::string_view key, const std::string& value) {
    for (size_t at = script.find(key); at != std::string::npos; at = script.find(key, at + value.size()))
      script.replace(at, key.size(), value);
  };
  replace("%HANDLER%", bridge_handler);
  replace("%LINK%", link_handler);
  replace("%FORWARDS%", forwards_requests ? "true" : "false");
  replace("%LABEL%", json_dump(Json(std::string(label))));
  replace("%VERSION%", json_dump(Json(std::string(version))));
  // Last, so that no value can smuggle in a placeholder of its own.
  replace("%SERVICES%", json_dump(Json(json_dump(services))));
  return script;
}

}  // namespace gtk_host
