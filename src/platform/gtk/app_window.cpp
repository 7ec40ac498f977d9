#include "platform/gtk/app_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <tuple>

#include "config/app_config.h"
#include "config/service_settings.h"
#include "platform/gtk/app_navigation_policy.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/bridge_reply.h"
#include "platform/gtk/file_drop.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/page_bridge_messages.h"
#include "platform/gtk/page_outbox.h"
#include "platform/gtk/painting_mode.h"
#include "platform/gtk/shell_open.h"
#include "platform/gtk/startup_timeline.h"

// Last: Xlib's macros (KeyPress, Status) would clash with the names of the headers above.
#include <gdk/gdkx.h>

namespace gtk_host {
namespace {

// A request from the page bridge module; the reply goes back as the answer to the message itself.
gboolean on_bridge_request(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  bool oversized = g_strcmp0(name, bridge_oversized_message) == 0;
  if (!oversized && g_strcmp0(name, bridge_request_message) != 0) return FALSE;
  GVariant* body = webkit_user_message_get_parameters(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_BYTESTRING)) return FALSE;
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
  auto* window = static_cast<AppWindow*>(data);
  std::string_view request(text ? text : "", size);
  if (oversized) window->host.refuse_oversized_request(*window, request, BridgeReply(message));
  else window->host.handle_bridge_request(*window, request, BridgeReply(message));
  return TRUE;
}

// Without the module: the reply goes back as the answer to the script message itself.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  if (!jsc_value_is_string(value)) return FALSE;  // the isolated script forwards texts only
  GCharPtr text(jsc_value_to_string(value));
  window->host.handle_bridge_request(*window, text.get(), BridgeReply(reply, jsc_value_get_context(value)));
  return TRUE;
}

void on_link_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr address(jsc_value_to_string(value));
  open_link_from_page(window->label(), address.get());
}

WebKitUserContentManager* make_content_manager(AppWindow& window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const bool forwards_requests = !window.host.bridge_in_module();
  if (forwards_requests) {
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + bridge_handler).c_str(),
                     G_CALLBACK(on_bridge_message), &window);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler, bridge_world);
  }
  g_signal_connect(content, (std::string("script-message-received::") + link_handler).c_str(),
                   G_CALLBACK(on_link_message), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(content, link_handler, bridge_world);
  const std::string allow = std::string(config::app_origin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string source = isolated_bridge_script(window.label(), config::version, service_settings::frontend_settings(),
                                                    forwards_requests);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      bridge_world, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

// A page preloaded for a later show is drawn once offscreen, then its view is unmapped: the engine keeps
// it but runs no frames or animations for it until the window is shown.
constexpr unsigned first_draw_ms = 1000;

void rest_when_drawn(AppWindow& window) {
  struct Pending {
    GtkHost* host;
    std::weak_ptr<bool> host_alive;  // a host ended within the second (a test's, say) is not looked at
    std::string label;
    uint64_t serial;
  };
  g_timeout_add_full(G_PRIORITY_DEFAULT, first_draw_ms, +[](gpointer data) -> gboolean {
    auto* pending = static_cast<Pending*>(data);
    if (pending->host_alive.expired()) return G_SOURCE_REMOVE;
    AppWindow* window = pending->host->find_window(pending->label);
    if (window && window->serial == pending->serial && window->offscreen) gtk_widget_hide(window->offscreen);
    return G_SOURCE_REMOVE;
  }, new Pending{&window.host, window.host.lifetime(), window.label(), window.serial}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_app_uri(uri)) webkit_web_view_stop_loading(view);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // Replies to requests of the previous document must not reach the new one.
    ++window->document;
    window->listeners.clear();
    window->outbox->restart();
  } else if (event == WEBKIT_LOAD_FINISHED && window->rests_when_drawn && window->offscreen) {
    rest_when_drawn(*window);
  }
}

// No engine error page replaces the app's document for a refused or failed foreign load.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) {
  return uri && !is_app_uri(uri);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// What is left of the engine's own menu (copy, paste, spelling) stays; a menu with nothing left does not open.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return !trim_app_context_menu(menu);
}

// The app's own documents may record from the microphone; nothing else is granted, camera and screen
// included, and no other document of an app window gets anything.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_app_uri(uri) && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media) &&
        !webkit_user_media_permission_is_for_display_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

// The app's pages draw their own tooltips. The engine's would stay on screen after their element is gone
// (it looks again only when the pointer moves) and come back over the menu their button has opened.
void on_has_tooltip(GtkWidget* view, GParamSpec*, gpointer) {
  if (gtk_widget_get_has_tooltip(view)) gtk_widget_set_has_tooltip(view, FALSE);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS)
    window->last_press = {event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

// Under automation the session ends by closing the views: the process ends with them.
void on_automation_close(WebKitWebView*, gpointer data) { static_cast<AppWindow*>(data)->host.exit_process(0); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  const auto& hooks = window->host.hooks();
  bool cancel = hooks.on_close_requested && hooks.on_close_requested(window->label());
  return cancel ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  window->host.forget_window(*window);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  if (window->requested_size == std::pair{event->width, event->height}) window->requested_size.reset();
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<AppWindow*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void apply_geometry(GtkWindow* window, const config::WindowConfig& config) {
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width > 0 || config.min_height > 0) {
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_size) {
    hints.max_width = config.max_size->first;
    hints.max_height = config.max_size->second;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

// The front end's primary background, #0a0a0f.
constexpr GdkRGBA app_background{10 / 255.0, 10 / 255.0, 15 / 255.0, 1};

void paint_app_background(GtkWidget* widget) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, ".elvora-app { background-color: #0a0a0f; }", -1, nullptr);
    return css;
  }();
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, "elvora-app");
}

void make_transparent(GtkWidget* toplevel) {
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(toplevel)))
    gtk_widget_set_visual(toplevel, rgba);
  gtk_widget_set_app_paintable(toplevel, TRUE);
}

// The view's settings as the engine makes them, but a page not to be composited where compositing would
// run in software is painted directly. The policy goes in with the view: set on a view made beside a
// related one afterwards, the page drew nothing.
GObjectPtr<WebKitSettings> initial_settings(const config::WindowConfig& config) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  if (!config.composited_in_software && gl_is_software_only())
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

WebKitWebView* make_view(AppWindow& window, WebKitWebContext* context, WebKitWebView* related) {
  GObjectPtr<WebKitSettings> initial = initial_settings(window.config);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context",
                                            related ? static_cast<gpointer>(related) : static_cast<gpointer>(context),
                                            "settings", initial.get(), "user-content-manager", window.content,
                                            "is-controlled-by-automation", window.host.automation() ? TRUE : FALSE,
                                            nullptr));
  g_object_ref_sink(view);
  // First of the view's handlers: the others see a held event when it is handed over.
  window.input = std::make_shared<ViewInput>();
  window.input->attach(view);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Journeys record without a microphone: WebKit's generated capture devices stand in for real ones.
  if (window.host.automation()) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // Whatever the page has not painted yet shows the app's own background, never the engine's white.
  GdkRGBA background = window.config.transparent ? GdkRGBA{0, 0, 0, 0} : app_background;
  webkit_web_view_set_background_color(view, &background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_app_window_policy), &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
  if (window.host.bridge_in_module()) g_signal_connect(view, "user-message-received", G_CALLBACK(on_bridge_request), &window);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &window);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &window);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &window);
  g_signal_connect(view, "notify::has-tooltip", G_CALLBACK(on_has_tooltip), &window);
  if (window.host.automation()) g_signal_connect(view, "close", G_CALLBACK(on_automation_close), &window);
  return view;
}

GtkWidget* make_toplevel(AppWindow& window) {
  const config::WindowConfig& config = window.config;
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(toplevel);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  apply_geometry(gtk_window, config);
  gtk_window_set_decorated(gtk_window, config.decorations);
  if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (config.transparent)
    make_transparent(toplevel);
  else
    paint_app_background(toplevel);
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(toplevel, "destroy", G_CALLBACK(on_destroy), &window);
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(on_window_state), &window);
  g_signal_connect(toplevel, "configure-event", G_CALLBACK(on_configure), &window);
  return toplevel;
}

GtkWidget* cover_until_painted(AppWindow& window, GtkWidget* content);  // below

// The size a view not yet revealed is laid out at: the size it will have, one pixel taller. The engine
// keeps the buffer of the last frame drawn offscreen locked once the view has moved into its real window,
// and draws from then on into buffers made beside it: three window-sized buffers in each process at rest
// instead of two. A new size makes it start a fresh set, so the reveal changes the size; the cover hides
// the new layout until it is drawn. Transparent windows have no cover and keep their size.
void lay_out_unrevealed(AppWindow& window, int width, int height) {
  const int reveal_change = window.config.transparent ? 0 : 1;
  gtk_widget_set_size_request(GTK_WIDGET(window.view), width, height + reveal_change);
}

}  // namespace

AppWindow::AppWindow(GtkHost& host, config::WindowConfig config, uint64_t serial)
    : host(host), config(std::move(config)), serial(serial) {}

AppWindow::~AppWindow() {
  input.reset();
  outbox.reset();
  file_drop.reset();
  if (view) {
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_unref(view);
  }
  if (content) {
    g_signal_handlers_disconnect_by_data(content, this);
    g_object_unref(content);
  }
}

std::unique_ptr<AppWindow> create_app_window(GtkHost& host, const config::WindowConfig& config,
                                             WebKitWebContext* context, uint64_t serial, bool load_now,
                                             WebKitWebView* related) {
  auto window = std::make_unique<AppWindow>(host, config, serial);
  window->content = make_content_manager(*window);
  window->view = make_view(*window, context, related);
  window->outbox = std::make_unique<PageOutbox>(window->view);
  trace_page_loads(*window);
  window->window = make_toplevel(*window);

  window->offscreen = gtk_offscreen_window_new();
  if (config.transparent) make_transparent(window->offscreen);
  lay_out_unrevealed(*window, config.width, config.height);
  window->overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(window->view));
  gtk_container_add(GTK_CONTAINER(window->offscreen), window->overlay);
  gtk_widget_show_all(window->offscreen);
  window->rests_when_drawn = !load_now;

  if (config.native_file_drop) window->file_drop = std::make_unique<FileDrop>(*window);
  if (load_now) load_page(*window);
  return window;
}

void load_page(AppWindow& window) {
  if (window.page_requested) return;
  window.page_requested = true;
  const std::string page = std::string(config::app_origin) + window.config.page;
  webkit_web_view_load_uri(window.view, page.c_str());
}

void reveal(AppWindow& window) {
  if (window.revealed()) return;
  GtkWidget* offscreen = window.offscreen;
  window.offscreen = nullptr;
  GtkWidget* view = GTK_WIDGET(window.view);
  g_object_ref(window.overlay);
  gtk_container_remove(GTK_CONTAINER(offscreen), window.overlay);  // our own references keep both alive
  gtk_widget_destroy(offscreen);
  gtk_widget_set_size_request(view, -1, -1);  // the real window's size and hints decide from now on
  if (window.config.transparent) {
    gtk_container_add(GTK_CONTAINER(window.window), window.overlay);
    gtk_widget_show(window.overlay);
    gtk_widget_show(view);
  } else {
    gtk_container_add(GTK_CONTAINER(window.window), cover_until_painted(window, window.overlay));
  }
  g_object_unref(window.overlay);
}

namespace {

// Where a window on the display's primary monitor may be maximised, or nothing where no window
// manager maximises windows (a bare X server).
std::optional<GdkRectangle> maximised_area(AppWindow& window) {
  GdkDisplay* display = gtk_widget_get_display(window.window);
  if (GDK_IS_X11_DISPLAY(display) &&
      !gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                           gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")))
    return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The cover over a view just moved into its real window, until the page has painted at the view's
// size there. Holds references to the cover and the view, and lives until its last page call has
// answered, so a window destroyed meanwhile leaves nothing dangling.
struct Cover {
  GtkWidget* widget;
  WebKitWebView* view;
  int width = 0, height = 0;  // the allocation the page is asked about
  guint timer = 0;
  gulong allocation_handler = 0;
  int pending = 0;  // page calls not answered yet
  bool removed = false;
};

void remove_cover(Cover* cover) {
  if (!cover->removed) {
    cover->removed = true;
    if (cover->timer) g_source_remove(std::exchange(cover->timer, 0));
    g_signal_handler_disconnect(cover->view, cover->allocation_handler);
    if (gtk_widget_get_parent(cover->widget)) gtk_widget_destroy(cover->widget);
  }
  if (cover->pending > 0) return;
  g_object_unref(cover->widget);
  g_object_unref(cover->view);
  delete cover;
}

void on_painted_at(GObject* view, GAsyncResult* result, gpointer data) {
  auto* cover = static_cast<Cover*>(data);
  --cover->pending;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  const bool painted = value && jsc_value_is_array(value) &&
                       jsc_value_to_int32(jsc_value_object_get_property_at_index(value, 0)) == cover->width &&
                       jsc_value_to_int32(jsc_value_object_get_property_at_index(value, 1)) == cover->height;
  if (value) g_object_unref(value);
  if (painted || cover->removed) remove_cover(cover);
}

// Asks the page to answer its viewport size once it has that of the allocation and has painted two
// frames at it; a later allocation asks again.
void on_view_allocated(GtkWidget* view, GdkRectangle* allocation, gpointer data) {
  auto* cover = static_cast<Cover*>(data);
  if (cover->removed || (allocation->width == cover->width && allocation->height == cover->height)) return;
  cover->width = allocation->width;
  cover->height = allocation->height;
  const std::string body = fmt::format(R"JS(
    await new Promise((ok) => {{
      const check = () => {{
        if (innerWidth !== {} || innerHeight !== {}) return requestAnimationFrame(check);
        requestAnimationFrame(() => requestAnimationFrame(ok));
      }};
      check();
    }});
    return [innerWidth, innerHeight];)JS", allocation->width, allocation->height);
  ++cover->pending;
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), body.c_str(), -1, nullptr, bridge_world, nullptr,
                                                 nullptr, on_painted_at, cover);
}

// A view moved out of its offscreen window first shows the engine's last offscreen frame, which is
// stale and may be of another size (the engine paints offscreen views slowly): the real window shows
// the app's background over the view until the page has painted at its new size, a second at most.
GtkWidget* cover_until_painted(AppWindow& window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  auto* cover = new Cover{.widget = gtk_event_box_new(), .view = window.view};
  g_object_ref_sink(cover->widget);
  g_object_ref(cover->view);
  gtk_widget_set_halign(cover->widget, GTK_ALIGN_FILL);
  gtk_widget_set_valign(cover->widget, GTK_ALIGN_FILL);
  paint_app_background(cover->widget);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), cover->widget);
  gtk_widget_show_all(overlay);
  cover->allocation_handler = g_signal_connect(window.view, "size-allocate", G_CALLBACK(on_view_allocated), cover);
  cover->timer = g_timeout_add(1000, +[](gpointer data) -> gboolean {
    auto* cover = static_cast<Cover*>(data);
    cover->timer = 0;
    remove_cover(cover);
    return G_SOURCE_REMOVE;
  }, cover);
  return overlay;
}

}  // namespace

void maximize_window(AppWindow& window, std::function<void()> done) {
  gtk_window_maximize(GTK_WINDOW(window.window));
  // A window not yet shown is laid out at once at about the size it will have maximised, so that its
  // page is not laid out anew from the default size when it is shown. The frame extents the window
  // manager adds are not known before the first show: the work area is the size, and the shown window
  // trims at most a title bar.
  if (std::optional<GdkRectangle> area = window.revealed() ? std::nullopt : maximised_area(window))
    lay_out_unrevealed(window, area->width, area->height);
  done();
}

void request_close(AppWindow& window) {
  // gtk_window_close needs a realised window; a never-shown one is asked the same question directly.
  if (gtk_widget_get_realized(window.window)) {
    gtk_window_close(GTK_WINDOW(window.window));
    return;
  }
  if (!on_delete(window.window, nullptr, &window)) gtk_widget_destroy(window.window);
}

void center_window(AppWindow& window) {
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  GdkDisplay* display = gtk_widget_get_display(window.window);
  GdkWindow* gdk_window = gtk_widget_get_window(window.window);
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                   : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(gtk_window, &width, &height);
  if (window.requested_size) std::tie(width, height) = *window.requested_size;
  gtk_window_move(gtk_window, area.x + std::max(0, (area.width - width) / 2),
                  area.y + std::max(0, (area.height - height) / 2));
}

std::pair<int, int> inner_size(const AppWindow& window) {
  GtkWidget* view = GTK_WIDGET(window.view);
  if (window.revealed() && gtk_widget_get_mapped(view))
    return {gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)};
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window.window), &width, &height);
  return {width, height};
}

void resize_window(AppWindow& window, int width, int height) {
  // The offscreen window knows nothing of the real one's size hints, so clamp here for both.
  const config::WindowConfig& config = window.config;
  width = std::max(width, config.min_width);
  height = std::max(height, config.min_height);
  if (config.max_size) {
    width = std::min(width, config.max_size->first);
    height = std::min(height, config.max_size->second);
  }
  int current_width = 0, current_height = 0;
  gtk_window_get_size(GTK_WINDOW(window.window), &current_width, &current_height);
  if (std::pair{width, height} == std::pair{current_width, current_height})
    window.requested_size.reset();
  else
    window.requested_size = std::pair{width, height};
  gtk_window_resize(GTK_WINDOW(window.window), width, height);
  if (!window.revealed()) lay_out_unrevealed(window, width, height);
}

bool trim_app_context_menu(WebKitContextMenu* menu) {
  static constexpr WebKitContextMenuAction navigation[] = {
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (std::find(std::begin(navigation), std::end(navigation), action) != std::end(navigation))
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Separators left at either end or next to another go.
  items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_separator = true;
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && after_separator) webkit_context_menu_remove(menu, item);
    after_separator = separator;
  }
  g_list_free(items);
  if (webkit_context_menu_get_n_items(menu) == 0) return false;
  WebKitContextMenuItem* last = webkit_context_menu_last(menu);
  if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  return webkit_context_menu_get_n_items(menu) > 0;
}

bool is_app_uri(std::string_view uri) {
  std::string_view origin = config::app_origin;
  if (uri.substr(0, origin.size()) != origin) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

}  // namespace gtk_host
