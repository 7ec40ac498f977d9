// Loaded into the web process of the app's windows: the bridge's requests and replies. The top-level
// document of the app origin gets, in a script world of this module's own, a listener that sends each
// 'elvora:req' text to the program as a user message of its page, and the reply to that message is
// dispatched on the same document as 'elvora:rep' the moment it arrives: no script is evaluated and no
// promise settled on the way, so the page runs its answer in the same turn of the loop. The page's own
// world sees nothing of it, and a reply whose document has been replaced meanwhile is dropped.
//
// Initialisation data, "s": the app origin ("scheme://host"); no other document gets the listener.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gtk/page_bridge_messages.h"

namespace {

WebKitWebExtension* extension = nullptr;
WebKitScriptWorld* world = nullptr;
std::string app_prefix;  // the app origin and "/"

// Runs in the module's world once per document: forwards requests, answers the reply dispatcher.
// A request past the size limit goes as its head alone: the refusal comes back at once, and no copy of
// the whole text is made on the way.
constexpr const char* install_script = R"JS((send, sendHead, limit, head) => {
  document.addEventListener('elvora:req', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    if (detail.length > limit) sendHead(detail.slice(0, head));
    else send(detail);
  });
  return (detail) => { document.dispatchEvent(new CustomEvent('elvora:rep', {detail})); };
})JS";

// The bridge of one page's current main-frame document.
struct PageBridge {
  uint64_t document = 0;         // bumped for every new document of the main frame
  JSCContext* context = nullptr;  // the document's context in the module's world, while it has a bridge
  JSCValue* answer = nullptr;     // dispatches a reply text on the document
  ~PageBridge() { forget(); }
  void forget() {
    g_clear_object(&answer);
    g_clear_object(&context);
  }
};

PageBridge& bridge_of(WebKitWebPage* page) {
  static constexpr const char* key = "elvora-page-bridge";
  auto* bridge = static_cast<PageBridge*>(g_object_get_data(G_OBJECT(page), key));
  if (!bridge) {
    bridge = new PageBridge;
    g_object_set_data_full(G_OBJECT(page), key, bridge, [](gpointer data) { delete static_cast<PageBridge*>(data); });
  }
  return *bridge;
}

// Which document a request came from.
struct Origin {
  guint64 page;
  uint64_t document;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Origin> origin(static_cast<Origin*>(data));
  WebKitWebPage* page = WEBKIT_WEB_PAGE(source);
  // No reply (the program let the request go unanswered) leaves the page waiting, as a lost call does.
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr);
  if (!reply) return;
  PageBridge& bridge = bridge_of(page);
  GVariant* body = webkit_user_message_get_parameters(reply);
  if (bridge.answer && bridge.document == origin->document && body &&
      g_variant_is_of_type(body, G_VARIANT_TYPE_BYTESTRING)) {
    GBytes* bytes = g_variant_get_data_as_bytes(body);
    JSCValue* text = jsc_value_new_string_from_bytes(bridge.context, bytes);
    g_bytes_unref(bytes);
    if (JSCValue* done = jsc_value_function_call(bridge.answer, JSC_TYPE_VALUE, text, G_TYPE_NONE)) g_object_unref(done);
    g_object_unref(text);
  }
  g_object_unref(reply);
}

void send_as(const char* name, JSCValue* detail, const Origin* origin) {
  if (!jsc_value_is_string(detail)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(extension, origin->page);
  if (!page || bridge_of(page).document != origin->document) return;
  char* text = jsc_value_to_string(detail);
  GVariant* body = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, text, std::strlen(text), TRUE, g_free, text);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, body), nullptr, on_reply, new Origin(*origin));
}

void send_request(JSCValue* detail, gpointer data) {
  send_as(gtk_host::bridge_request_message, detail, static_cast<const Origin*>(data));
}

void send_oversized_head(JSCValue* head, gpointer data) {
  send_as(gtk_host::bridge_oversized_message, head, static_cast<const Origin*>(data));
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  PageBridge& bridge = bridge_of(page);
  ++bridge.document;
  bridge.forget();
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, app_prefix.c_str())) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto function = [&](GCallback callback) {
    return jsc_value_new_function(context, nullptr, callback, new Origin{webkit_web_page_get_id(page), bridge.document},
                                  [](gpointer data) { delete static_cast<Origin*>(data); }, G_TYPE_NONE, 1,
                                  JSC_TYPE_VALUE);
  };
  JSCValue* send = function(G_CALLBACK(send_request));
  JSCValue* send_head = function(G_CALLBACK(send_oversized_head));
  JSCValue* install = jsc_context_evaluate(context, install_script, -1);
  JSCValue* answer = install && jsc_value_is_function(install)
                         ? jsc_value_function_call(install, JSC_TYPE_VALUE, send, JSC_TYPE_VALUE, send_head, G_TYPE_DOUBLE,
                                                   static_cast<double>(gtk_host::bridge_request_limit), G_TYPE_DOUBLE,
                                                   static_cast<double>(gtk_host::bridge_request_head), G_TYPE_NONE)
                         : nullptr;
  if (install) g_object_unref(install);
  g_object_unref(send);
  g_object_unref(send_head);
  if (answer && jsc_value_is_function(answer)) {
    bridge.context = context;
    bridge.answer = answer;
    return;
  }
  if (answer) g_object_unref(answer);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                                                               const GVariant* data) {
  auto* value = const_cast<GVariant*>(data);
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return;
  extension = web_extension;
  app_prefix = std::string(g_variant_get_string(value, nullptr)) + "/";
  world = webkit_script_world_new_with_name("elvora-page-bridge");
  g_signal_connect(world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
