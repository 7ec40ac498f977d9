#include "platform/gtk/bridge_reply.h"

#include <utility>

namespace gtk_host {
namespace {

struct Held {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

gboolean release_held(gpointer data) {
  auto* held = static_cast<Held*>(data);
  webkit_script_message_reply_unref(held->reply);
  g_object_unref(held->context);
  delete held;
  return G_SOURCE_REMOVE;
}

}  // namespace

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

BridgeReply::BridgeReply(BridgeReply&& other) noexcept
    : reply_(std::exchange(other.reply_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}

BridgeReply& BridgeReply::operator=(BridgeReply&& other) noexcept {
  if (this != &other) {
    release();
    reply_ = std::exchange(other.reply_, nullptr);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

BridgeReply::~BridgeReply() { release(); }

void BridgeReply::send(std::string_view text) {
  if (!reply_) return;
  // The engine copies the text into a string of its own before this returns.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  release();
}

void BridgeReply::release() {
  if (!reply_) return;
  auto* held = new Held{std::exchange(reply_, nullptr), std::exchange(context_, nullptr)};
  // The engine's side of a reply belongs to the main thread.
  if (g_main_context_is_owner(g_main_context_default()))
    release_held(held);
  else
    g_idle_add(release_held, held);
}

}  // namespace gtk_host
