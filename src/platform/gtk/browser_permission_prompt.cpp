// Site permissions of browser tiles: a request is answered from the profile's store, or the user is asked
// in a prompt over the tile, one question at a time; a query reads the store.
#include <fmt/format.h>

#include "platform/gtk/browser_panels.h"

namespace gtk_host {
namespace {

// Gives the key under which the store keeps answers for the page. An empty string means that there
// is no address or that the origin has no text form, and the request handler then denies without
// asking.
std::string origin_of_view(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return "";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  gchar* text = webkit_security_origin_to_string(origin);
  std::string out = text ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return out;
}

// The kinds a request asks for; none for requests this program never grants.
std::vector<std::string> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {"geolocation"};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {"notifications"};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {"clipboard_read"};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen capture yields no kinds, so the caller denies it without a prompt.
    if (webkit_user_media_permission_is_for_display_device(media)) return {};
    std::vector<std::string> kinds;
    // One request can ask for both devices; it then carries two kinds that are asked about
    // together and stored one by one.
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back("microphone");
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back("camera");
    return kinds;
  }
  return {};
}

// Joins the kinds for the question: microphone and camera become "microphone and camera", and the
// store's "clipboard_read" reads "clipboard".
std::string kinds_text(const std::vector<std::string>& kinds) {
  std::string out;
  for (const std::string& kind : kinds) {
    std::string shown = kind == "clipboard_read" ? "clipboard" : kind;
    out += out.empty() ? shown : " and " + shown;
  }
  return out;
}

// Data of one signal connection of the prompt, freed by free_prompt_context when that connection's
// closure goes. It carries the answer the handler gives.
struct PromptContext {
  TileLayer* layer;
  TileView* tile;
  bool allow;
};

// Settles the question at the head of the queue: closes its prompt, stores the answer for each
// kind, answers WebKit, then shows the next question.
void answer_ask(TileLayer& layer, TileView& tile, bool allow) {
  if (tile.asks.empty()) return;
  // Moved out before the pop, so the origin, the kinds and the request reference outlive the queue
  // entry.
  PermissionAsk ask = std::move(tile.asks.front());
  tile.asks.pop_front();
  if (tile.prompt) {
    layer.remove_panel(tile.prompt);
    // Must be null before answer_next_ask runs below, which returns at once while a prompt is set.
    tile.prompt = nullptr;
  }
  for (const std::string& kind : ask.kinds) {
    // A failed save is only printed: the request still gets its answer, but the store may not
    // remember it for next time.
    Status saved = tile.profile->permissions->set(ask.origin, kind, allow ? "allow" : "deny");
    if (!saved) fmt::print(stderr, "[browser-permissions] {}\n", saved.error());
  }
  if (allow)
    webkit_permission_request_allow(ask.request.get());
  else
    webkit_permission_request_deny(ask.request.get());
  layer.answer_next_ask(tile);
}

void on_prompt_button(GtkWidget*, gpointer data) {
  auto* context = static_cast<PromptContext*>(data);
  answer_ask(*context->layer, *context->tile, context->allow);
}

// Escape gives the same answer as Block. TRUE stops the key here; other keys return FALSE and keep
// their usual effect on the button.
gboolean on_prompt_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  auto* context = static_cast<PromptContext*>(data);
  answer_ask(*context->layer, *context->tile, false);
  return TRUE;
}

void free_prompt_context(gpointer data, GClosure*) { delete static_cast<PromptContext*>(data); }

}  // namespace

void TileLayer::answer_next_ask(TileView& tile) {
  // Makes the call harmless while a question is open or none waits, so a new request and a
  // finished answer can both end with it.
  if (tile.prompt || tile.asks.empty()) return;
  const PermissionAsk& ask = tile.asks.front();
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(column), 10);
  std::string text = fmt::format("{} wants to use your {}.", ask.origin, kinds_text(ask.kinds));
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* block = gtk_button_new_with_label("Block");
  GtkWidget* allow = gtk_button_new_with_label("Allow");
  // Packing from the end puts Allow at the far right and Block to its left.
  gtk_box_pack_end(GTK_BOX(buttons), allow, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(buttons), block, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
  tile.prompt = framed(column);
  // Each connection gets a context of its own, because each closure deletes the one it was given.
  g_signal_connect_data(block, "clicked", G_CALLBACK(on_prompt_button), new PromptContext{this, &tile, false},
                        free_prompt_context, GConnectFlags(0));
  g_signal_connect_data(allow, "clicked", G_CALLBACK(on_prompt_button), new PromptContext{this, &tile, true},
                        free_prompt_context, GConnectFlags(0));
  g_signal_connect_data(block, "key-press-event", G_CALLBACK(on_prompt_key), new PromptContext{this, &tile, false},
                        free_prompt_context, GConnectFlags(0));
  // The false puts the prompt at the tile's top-left corner, while 420 by 96 is the size
  // panel_position works with.
  add_panel(tile, tile.prompt, 420, 96, false);
  gtk_widget_grab_focus(block);  // the safe answer is the one Enter gives
}

// Answers from the store where it can and queues a question otherwise. It returns TRUE on each
// path, so WebKit's default handling does not run.
gboolean on_tile_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  TileView* tile = static_cast<TileView*>(data);
  std::vector<std::string> kinds = kinds_of(request);
  std::string origin = origin_of_view(view);
  if (kinds.empty() || origin.empty()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  bool all_allowed = true;
  for (const std::string& kind : kinds) {
    auto state = tile->profile->permissions->state_of(origin, kind);
    // One denied kind denies the whole request. With the microphone allowed and the camera
    // unanswered, all_allowed ends up false and the prompt asks for both.
    if (state == "deny") {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    all_allowed = all_allowed && state == "allow";
  }
  if (all_allowed) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  TileLayer& layer = *static_cast<TileLayer*>(g_object_get_data(G_OBJECT(view), "elvora-tile-layer"));
  // The queue holds its own reference to the request, which is answered long after this handler
  // has returned.
  tile->asks.push_back({retain(request), origin, kinds});
  layer.answer_next_ask(*tile);
  return TRUE;
}

gboolean on_tile_permission_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  TileView* tile = static_cast<TileView*>(data);
  std::string name = webkit_permission_state_query_get_name(query);
  // The web's name for this permission has a hyphen and the store's an underscore; other names are
  // looked up as they come.
  std::string kind = name == "clipboard-read" ? "clipboard_read" : name;
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  auto state = text ? tile->profile->permissions->state_of(text, kind) : std::nullopt;
  g_free(text);
  // A missing answer, like a missing origin, equals neither text and is reported as "prompt", so
  // the page learns that it would have to ask.
  webkit_permission_state_query_finish(query, state == "allow"  ? WEBKIT_PERMISSION_STATE_GRANTED
                                              : state == "deny" ? WEBKIT_PERMISSION_STATE_DENIED
                                                                : WEBKIT_PERMISSION_STATE_PROMPT);
  return TRUE;
}

}  // namespace gtk_host
