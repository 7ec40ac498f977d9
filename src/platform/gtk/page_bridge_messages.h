#pragma once
// The user messages between the page bridge module (page_bridge/page_bridge_extension.cpp) and the host.
// A request carries the page's request text, the reply to it the reply text, both as byte strings ("ay"):
// the texts travel as they are, whatever bytes they hold.

namespace gtk_host {

inline constexpr const char* bridge_request_message = "elvora-request";
inline constexpr const char* bridge_reply_message = "elvora-reply";

}  // namespace gtk_host
