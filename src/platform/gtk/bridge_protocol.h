#pragma once
// The texts that cross the page <-> native bridge: the request a page posts, the reply and event
// dispatches native evaluates in the isolated world, and the isolated world's own script.
#include <string>
#include <string_view>
#include <variant>

#include <glib.h>

#include "core/call.h"
#include "core/json.h"
#include "platform/gtk/page_bridge_messages.h"

namespace gtk_host {

inline constexpr const char* bridge_world = "elvora-bridge";
inline constexpr const char* bridge_handler = "elvora";       // requests (JSON texts)
inline constexpr const char* link_handler = "elvoraShell";    // addresses of clicked _blank links

struct BridgeRequest {
  Json id;  // a number, echoed in the reply
  std::string cmd;
  CommandArgs args;
};

// A request that cannot be read, answered under `id` (null when the text carried no usable id).
struct BridgeRejection {
  Json id;
  std::string error;
};

// Reads `{"id": n, "cmd": "...", "args": ...}` or `{"id": n, "cmd": "...", "bytes": "<base64>"}` with the
// strict parser (duplicate keys refused); a text past `bridge_request_limit` is refused unread.
[[nodiscard]] std::variant<BridgeRequest, BridgeRejection> parse_bridge_request(std::string_view text);
// The refusal of a request past the limit, under the id read from its head.
[[nodiscard]] BridgeRejection oversized_request(std::string_view head);

// `{"id", "ok": true, "value"}` or `{"id", "ok": false, "error"}` as a text.
[[nodiscard]] std::string reply_text(const Json& id, const Result<Json>& result);
[[nodiscard]] std::string event_text(std::string_view event, const Json& payload);
// The same around a payload already written as compact JSON text: `event_text_head`, the payload, "}".
[[nodiscard]] std::string event_text_around(std::string_view event, std::string_view payload_text);
[[nodiscard]] std::string event_text_head(std::string_view event);

// The script that dispatches `detail` on the document as a CustomEvent of `type` ("elvora:rep",
// "elvora:event", "elvora:channel"); evaluated in the isolated world.
[[nodiscard]] std::string dispatch_script(std::string_view type, std::string_view detail);

// Events also travel in batches as a function argument instead of script text, so that the page parses
// no script per event. A batch is the details, each followed by `batch_separator` (a control character
// that JSON text never holds raw); a detail goes this way only when it is well-formed UTF-8 without a NUL
// or that character (else it is sent as a `dispatch_script`).
inline constexpr char batch_separator = '\x1e';
// A batch grows up to this size while its page is busy: the page's cost per call is then shared by
// hundreds of events (16 KiB batches halved the rate), and the main queue keeps buffers of that size for
// later batches instead of allocating one per batch (1 MiB ones were mapped and unmapped every time).
inline constexpr size_t batch_limit = 256 << 10;
[[nodiscard]] bool travels_as_argument(std::string_view detail);
// The body run with the arguments {"type": type, "batch": batch} in the isolated world. The engine makes
// a new function of the body for every call, so the loop itself lives in the bridge script, where it
// stays compiled from one batch to the next.
inline constexpr std::string_view dispatch_all_body = "window.__elvoraDeliverAll(type, batch);";
// A new floating a{sv} of those arguments; it keeps `batch` itself.
[[nodiscard]] GVariant* dispatch_all_arguments(std::string_view type, std::string batch);

// The isolated world's document-start script for a view labelled `label`; `services` (the front end's
// service settings) is handed to the page as JSON text in the root element's data-elvora-services. With
// `forwards_requests` it posts the page's requests to `bridge_handler` itself (when the page bridge
// module does not carry them).
[[nodiscard]] std::string isolated_bridge_script(std::string_view label, std::string_view version,
                                                 const Json& services, bool forwards_requests);

}  // namespace gtk_host
