// An app window's page takes a click and the keys typed right after it in the order they were made, even
// when the page is slow to handle the click.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "harness.h"
#include "platform/gtk/browser_tiles.h"

using harness::run_js;

namespace {

class ViewInputTest : public harness::LoadedHostSuite {};

GdkDevice* seat_device(GtkWidget* widget, bool keyboard) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// Hands `event` to the view as GTK's propagation would.
void send(GtkWidget* view, GdkEvent* event, bool keyboard) {
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  gdk_event_set_device(event, seat_device(view, keyboard));
  gdk_event_set_source_device(event, seat_device(view, keyboard));
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

void send_button(GtkWidget* view, GdkEventType type, guint32 time) {
  GdkEvent* event = gdk_event_new(type);
  event->button.button = 1;
  event->button.x = event->button.y = 20;
  event->button.time = time;
  if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
  send(view, event, false);
}

void send_key(GtkWidget* view, GdkEventType type, guint keyval, guint32 time) {
  GdkEvent* event = gdk_event_new(type);
  event->key.keyval = keyval;
  event->key.time = time;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(view)), keyval, &keys, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  send(view, event, true);
}

// Two clicks, each followed at once by two keys, on a page that spends 300 ms on each press: the release
// waits in the engine while the keys come. The page sees them in the order they were made.
void expect_clicks_and_keys_in_order(WebKitWebView* web_view) {
  GtkWidget* view = GTK_WIDGET(web_view);
  ASSERT_TRUE(gtk_widget_get_realized(view));
  gtk_widget_grab_focus(view);
  auto set_up = run_js(web_view, R"JS(
    window.inputOrder = [];
    for (const type of ['mousedown', 'mouseup', 'click', 'keydown', 'keyup'])
      addEventListener(type, (event) => {
        inputOrder.push(type.startsWith('key') ? type + ':' + event.key : type);
        if (type === 'mousedown') { const end = performance.now() + 300; while (performance.now() < end); }
      }, true);
    return true;)JS");
  ASSERT_TRUE(set_up.has_value()) << set_up.error();

  static guint32 time = 1000;  // X times only grow, across views too
  for (int click = 0; click < 2; ++click) {
    send_button(view, GDK_BUTTON_PRESS, time += 500);  // apart: no double click
    send_button(view, GDK_BUTTON_RELEASE, ++time);
    send_key(view, GDK_KEY_PRESS, GDK_KEY_a, ++time);
    send_key(view, GDK_KEY_RELEASE, GDK_KEY_a, ++time);
    send_key(view, GDK_KEY_PRESS, GDK_KEY_b, ++time);
    send_key(view, GDK_KEY_RELEASE, GDK_KEY_b, ++time);
  }
  Json order;
  ASSERT_TRUE(harness::spin_until([&] {
    auto read = run_js(web_view, "return window.inputOrder;");
    if (read) order = *read;
    return read && order.size() >= 14;
  })) << order.dump();
  const Json once = {"mousedown", "mouseup", "click", "keydown:a", "keyup:a", "keydown:b", "keyup:b"};
  Json twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(order, twice);
}

class NothingAllowed : public host::SitePermissions {
 public:
  std::optional<std::string> state_of(std::string_view, std::string_view) override { return std::nullopt; }
  Status set(std::string_view, std::string_view, std::string_view) override { return {}; }
  Json list() override { return Json::array(); }
};

TEST_F(ViewInputTest, KeysTypedRightAfterAClickReachThePageAfterItEvenWhenThePressIsSlow) {
  expect_clicks_and_keys_in_order(loaded->view("main"));
}

// Such a page gets no mousedown or mouseup: its keys wait for the pointer events, not for a time limit.
TEST_F(ViewInputTest, KeysWaitForTheClickOfAPageThatCancelsItsPointerEvents) {
  WebKitWebView* web_view = loaded->view("main");
  GtkWidget* view = GTK_WIDGET(web_view);
  gtk_widget_grab_focus(view);
  auto set_up = run_js(web_view, R"JS(
    window.pointerOrder = [];
    window.pressedAt = 0;
    for (const type of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'keydown'])
      addEventListener(type, (event) => {
        pointerOrder.push(type);
        if (type === 'keydown' && !window.keyAfter) window.keyAfter = performance.now() - pressedAt;
        if (type !== 'pointerdown') return;
        event.preventDefault();
        pressedAt = performance.now();
        while (performance.now() < pressedAt + 300);
      }, true);
    return true;)JS");
  ASSERT_TRUE(set_up.has_value()) << set_up.error();
  static guint32 time = 500000;
  send_button(view, GDK_BUTTON_PRESS, time += 500);
  send_button(view, GDK_BUTTON_RELEASE, ++time);
  send_key(view, GDK_KEY_PRESS, GDK_KEY_a, ++time);
  send_key(view, GDK_KEY_RELEASE, GDK_KEY_a, ++time);
  Json order;
  ASSERT_TRUE(harness::spin_until([&] {
    auto read = run_js(web_view, "return [window.pointerOrder, window.keyAfter ?? 0];");
    if (read) order = *read;
    return read && order[0].size() >= 3;
  })) << order.dump();
  EXPECT_EQ(order[0], Json({"pointerdown", "pointerup", "keydown"}));
  EXPECT_LT(order[1].get<double>(), 800) << "the keys waited for the time limit";
}

// The keys before a click take the page longer than the time limit to handle, one after another: a page
// that is busy with them is waited for, so the click still comes after the last key.
TEST_F(ViewInputTest, AClickWaitsForKeysThePageHandlesSlowlyPastTheTimeLimit) {
  WebKitWebView* web_view = loaded->view("main");
  GtkWidget* view = GTK_WIDGET(web_view);
  gtk_widget_grab_focus(view);
  auto set_up = run_js(web_view, R"JS(
    window.slowOrder = [];
    for (const type of ['pointerdown', 'keydown'])  // an earlier test's page cancels the pointerdown
      addEventListener(type, (event) => {
        slowOrder.push(type === 'keydown' ? event.key : type);
        if (type === 'keydown') { const end = performance.now() + 200; while (performance.now() < end); }
      }, true);
    return true;)JS");
  ASSERT_TRUE(set_up.has_value()) << set_up.error();
  static guint32 time = 900000;
  const std::string keys = "abcdefgh";  // 1.6 s of work
  for (char key : keys) {
    send_key(view, GDK_KEY_PRESS, GDK_KEY_a + (key - 'a'), time += 10);
    send_key(view, GDK_KEY_RELEASE, GDK_KEY_a + (key - 'a'), ++time);
  }
  send_button(view, GDK_BUTTON_PRESS, time += 10);
  send_button(view, GDK_BUTTON_RELEASE, ++time);
  Json order;
  ASSERT_TRUE(harness::spin_until([&] {
    auto read = run_js(web_view, "return window.slowOrder;");
    if (read) order = *read;
    return read && order.size() >= keys.size() + 1;
  })) << order.dump();
  EXPECT_EQ(order, Json({"a", "b", "c", "d", "e", "f", "g", "h", "pointerdown"}));
}

TEST_F(ViewInputTest, ABrowserTileKeepsTheSameOrderForItsOwnView) {
  host::TileSpec spec{.label = "input-order", .url = "about:blank", .x = 0, .y = 0, .width = 300, .height = 200,
                      .user_agent = "tile-test",
                      .profile = {.key = "input-order", .folder = {}, .permissions = std::make_shared<NothingAllowed>()}};
  auto finished = std::make_shared<bool>(false);
  spec.handlers.on_navigation = [](std::string, std::function<void(bool)> decide) { decide(true); };
  spec.handlers.on_load_finished = [finished](std::string) { *finished = true; };
  std::optional<Status> made;
  loaded->host().tile_create(std::move(spec), [&](Status status) { made = std::move(status); });
  ASSERT_TRUE(harness::spin_until([&] { return made.has_value() && *finished; }));
  ASSERT_TRUE(*made) << made->error();
  gtk_host::TileView* tile = loaded->host().tiles().find("input-order");
  ASSERT_NE(tile, nullptr);
  expect_clicks_and_keys_in_order(tile->view);
  bool closed = false;
  loaded->host().tile_close("input-order", [&](Status) { closed = true; });
  ASSERT_TRUE(harness::spin_until([&] { return closed; }));
}

}  // namespace
