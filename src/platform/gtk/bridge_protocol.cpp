#include "platform/gtk/bridge_protocol.h"

#include <fmt/format.h>

namespace gtk_host {
namespace {

constexpr std::string_view unreadable_request = "Invalid bridge request: {}";

bool is_base64(const std::string& text) {
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      ++padding;
    } else if (!alphabet || padding > 0) {
      return false;
    }
  }
  return padding <= 2;
}

BridgeRejection reject(Json id, std::string reason) {
  return {std::move(id), fmt::format(fmt::runtime(unreadable_request), reason)};
}

}  // namespace

std::variant<BridgeRequest, BridgeRejection> parse_bridge_request(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return reject(nullptr, parsed.error());
  Json& message = *parsed;
  if (!message.is_object()) return reject(nullptr, "expected an object");
  auto id = message.find("id");
  if (id == message.end() || !id->is_number()) return reject(nullptr, "missing numeric id");
  Json request_id = *id;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return reject(request_id, "missing command name");

  BridgeRequest request{request_id, cmd->get<std::string>(), {}};
  auto args = message.find("args");
  auto bytes = message.find("bytes");
  if (args != message.end() && bytes != message.end()) return reject(request_id, "both args and bytes given");
  if (bytes != message.end()) {
    if (!bytes->is_string() || !is_base64(bytes->get_ref<const std::string&>()))
      return reject(request_id, "bytes must be base64 text");
    request.args.raw_bytes = true;
  } else if (args != message.end() && !args->is_null()) {
    request.args.json = std::move(*args);
  }
  return request;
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
  Json message = Json::object();
  message["event"] = std::string(event);
  message["payload"] = payload;
  return json_dump(message);
}

std::string dispatch_script(std::string_view type, std::string_view detail) {
  // Both arguments become JS string literals; JSON string syntax is a subset of JS string syntax.
  return fmt::format("window.__elvoraDeliver({},{});", json_dump(Json(std::string(type))),
                     json_dump(Json(std::string(detail))));
}

std::string isolated_bridge_script(std::string_view label, std::string_view version, const Json& services) {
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
  document.addEventListener('elvora:req', (event) => {
    if (typeof event.detail === 'string') bridge.postMessage(event.detail);
  });
  const kinds = new Set(['elvora:rep', 'elvora:event', 'elvora:channel']);
  Object.defineProperty(window, '__elvoraDeliver', {
    value: (type, detail) => {
      if (kinds.has(type)) document.dispatchEvent(new CustomEvent(type, {detail}));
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
  replace("%LABEL%", json_dump(Json(std::string(label))));
  replace("%VERSION%", json_dump(Json(std::string(version))));
  // Last, so that no value can smuggle in a placeholder of its own.
  replace("%SERVICES%", json_dump(Json(json_dump(services))));
  return script;
}

}  // namespace gtk_host
