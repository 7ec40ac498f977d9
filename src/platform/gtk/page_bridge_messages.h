#pragma once
// The user messages between the page bridge module (page_bridge/page_bridge_extension.cpp) and the host.
// A request carries the page's request text, the reply to it the reply text, both as byte strings ("ay"):
// the texts travel as they are, whatever bytes they hold. A request past the size limit goes as its head
// alone, under a name of its own, and is answered with the refusal at once.
#include <cstddef>

namespace gtk_host {

// The largest request text read (in bytes; the module compares the page's string length, which is at most
// its length in UTF-8). An attachment's base64 text of up to about 190 MiB of file fits.
inline constexpr size_t bridge_request_limit = size_t(256) << 20;
// How much of a refused request travels: enough for the id the page writes first.
inline constexpr size_t bridge_request_head = 64;

inline constexpr const char* bridge_request_message = "elvora-request";
inline constexpr const char* bridge_oversized_message = "elvora-request-too-large";
inline constexpr const char* bridge_reply_message = "elvora-reply";

}  // namespace gtk_host
