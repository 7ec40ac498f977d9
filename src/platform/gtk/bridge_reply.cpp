/*
 * Holds the way back for one bridge request, which is either a user message or a script message
 * reply together with its JavaScript context. Whichever pointer is set decides how send() answers,
 * and both paths end in release(), which empties the object so that a second send() finds nothing
 * to answer. Moving hands the references over and leaves the source empty, so each reference is
 * dropped once. Release may happen on another thread, and the unref calls are then queued on the
 * main loop.
 */
#include "platform/gtk/bridge_reply.h"

#include <utility>

#include "platform/gtk/page_bridge_messages.h"

namespace gtk_host {
namespace {

// Carries the references away from the BridgeReply, which may already be destroyed when the idle
// callback runs.
struct Held {
  WebKitUserMessage* request;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Serves both as a direct call and as an idle source; G_SOURCE_REMOVE makes the queued form run
// once, which matters because it deletes its data.
gboolean release_held(gpointer data) {
  auto* held = static_cast<Held*>(data);
  if (held->request) g_object_unref(held->request);
  if (held->reply) webkit_script_message_reply_unref(held->reply);
  if (held->context) g_object_unref(held->context);
  delete held;
  return G_SOURCE_REMOVE;
}

}  // namespace

BridgeReply::BridgeReply(WebKitUserMessage* request) : request_(WEBKIT_USER_MESSAGE(g_object_ref(request))) {}

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

BridgeReply::BridgeReply(BridgeReply&& other) noexcept
    : request_(std::exchange(other.request_, nullptr)),
      reply_(std::exchange(other.reply_, nullptr)),
      context_(std::exchange(other.context_, nullptr)) {}

BridgeReply& BridgeReply::operator=(BridgeReply&& other) noexcept {
  if (this != &other) {
    // The references held so far are dropped before the new ones arrive; without the self check
    // above, this would discard the very reply being assigned.
    release();
    request_ = std::exchange(other.request_, nullptr);
    reply_ = std::exchange(other.reply_, nullptr);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

BridgeReply::~BridgeReply() { release(); }

void BridgeReply::send(std::string text) {
  if (request_) {
    // The message keeps the text itself; a byte string carries it whatever bytes it holds.
    auto* kept = new std::string(std::move(text));
    // The variant points into the heap string instead of copying it, so the string has to live
    // until the variant's last reference goes and the callback deletes it.
    GVariant* body = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, kept->data(), kept->size(), TRUE,
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, kept);
    webkit_user_message_send_reply(request_, webkit_user_message_new(bridge_reply_message, body));
  } else if (reply_) {
    // The engine copies the text into a string of its own before this returns.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }
  release();
}

void BridgeReply::release() {
  // A moved-from, default or already answered holder stops here; context_ needs no test because it
  // is only ever set together with reply_.
  if (!request_ && !reply_) return;
  auto* held = new Held{std::exchange(request_, nullptr), std::exchange(reply_, nullptr), std::exchange(context_, nullptr)};
  // The engine's side of a reply belongs to the main thread.
  if (g_main_context_is_owner(g_main_context_default()))
    release_held(held);
  else
    g_idle_add(release_held, held);
}

}  // namespace gtk_host
