// Clipboard, global shortcuts and the tray menu on the real X display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "fixture_assets.h"
#include "harness.h"
#include "platform/gtk/shortcut.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/tray_host_watch.h"

namespace {

using namespace std::chrono_literals;

// A StatusNotifierWatcher on its own connection to the test's session bus, with or without a tray host.
class FakeTrayWatcher {
 public:
  // Opens a private connection instead of GLib's shared session one, so the watcher is a bus
  // client of its own and can leave the bus while the rest of the process stays connected.
  explicit FakeTrayWatcher(bool host_registered) : registered_(host_registered) {
    static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
        <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
        <signal name="StatusNotifierHostRegistered"/>
      </interface></node>)";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    // The entries are positional: method call, property read, property write. Any method gets an
    // empty reply, the one readable property reports registered_, and there is no write handler.
    // Both callbacks run from the main loop, so they answer only while a test spins it.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer self) -> GVariant* {
          auto* watcher = static_cast<FakeTrayWatcher*>(self);
          ++watcher->reads;
          return g_variant_new_boolean(watcher->registered_);
        },
        nullptr, {}};
    // The object is exported before the name is requested, so a client that reacts to the name
    // appearing already finds something to ask.
    object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
    name_ = g_bus_own_name_on_connection(connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         nullptr, nullptr, nullptr, nullptr);
  }
  // Gives up the name and closes the connection, which is how a test makes the watcher vanish from
  // the bus.
  ~FakeTrayWatcher() {
    g_bus_unown_name(name_);
    g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(info_);
  }
  // The flag changes before the signal goes out, so a client that answers the signal by reading
  // the property again sees true. The null destination makes it a broadcast.
  void register_host() {
    registered_ = true;
    g_dbus_connection_emit_signal(connection_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierHostRegistered", nullptr, nullptr);
  }
  // Counts property reads, so a test can tell that the watch has really asked.
  int reads = 0;

 private:
  bool registered_;
  GDBusNodeInfo* info_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  unsigned object_ = 0;
  unsigned name_ = 0;
};

class DesktopServicesTest : public testing::Test {
 protected:
  // A skip raised here also keeps the test body from running.
  void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
  GtkHost host{fixture::assets(), false};
};

TEST_F(DesktopServicesTest, AnImageReachesTheClipboardPixelForPixel) {
  // One opaque red pixel and one blue pixel with alpha 128, so a lost alpha channel or swapped
  // colours would show. A single row of 2 x 4 = 8 bytes has no row padding to step over in the
  // comparison below.
  host::RgbaImage image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  ASSERT_TRUE(host.clipboard_set_image(image));
  // Hands back a new reference, released at the end of the test.
  GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 1);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), image.pixels);
  g_object_unref(pixbuf);

  // A 2 by 2 image needs 16 bytes; with 3 the call must refuse.
  EXPECT_FALSE(host.clipboard_set_image({2, 2, {1, 2, 3}}));
}

TEST_F(DesktopServicesTest, ARegisteredShortcutFiresOnPressUntilUnregistered) {
  if (system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  int presses = 0;
  // The callback hears of releases too, as false. Counting presses alone makes one key stroke
  // count once.
  ASSERT_TRUE(host.shortcut_register("Ctrl+Shift+I", [&](bool pressed) { presses += pressed ? 1 : 0; }));
  EXPECT_TRUE(host.shortcut_is_registered("Ctrl+Shift+I"));
  harness::spin_for(std::chrono::milliseconds(100));
  ASSERT_EQ(system("xdotool key ctrl+shift+i"), 0);
  EXPECT_TRUE(harness::spin_until([&] { return presses == 1; }));

  ASSERT_TRUE(host.shortcut_unregister("Ctrl+Shift+I"));
  EXPECT_FALSE(host.shortcut_is_registered("Ctrl+Shift+I"));
  ASSERT_EQ(system("xdotool key ctrl+shift+i"), 0);
  // Spins long enough for a stray press to be delivered; without it the unchanged count would
  // prove nothing.
  harness::spin_for(std::chrono::milliseconds(200));
  EXPECT_EQ(presses, 1);
}

TEST_F(DesktopServicesTest, AShortcutAnotherProgramHoldsIsReportedAsTaken) {
  // The grab has to be held by another process, and its "grabbed" line is awaited so that the
  // registration below cannot get there first.
  harness::Child holder({harness::probe_path(), "grab", "Ctrl+Alt+K"});
  ASSERT_EQ(holder.read_line(), "grabbed") << holder.stderr_text();
  auto taken = host.shortcut_register("Ctrl+Alt+K", [](bool) {});
  EXPECT_EQ(taken, Status(fail(gtk_host::shortcut_taken_text)));
  EXPECT_FALSE(host.shortcut_is_registered("Ctrl+Alt+K"));
}

TEST_F(DesktopServicesTest, ShortcutTextsTheServiceCannotReadFailToParse) {
  EXPECT_TRUE(host.shortcut_parse("Ctrl+Shift+f5"));
  EXPECT_EQ(host.shortcut_parse("Ctrl+Foo"), Status(fail("unknown key \"Foo\"")));
  // Registering must fail with the same text as parsing, so the caller can show either one.
  EXPECT_EQ(host.shortcut_register("Ctrl+Foo", [](bool) {}), Status(fail("unknown key \"Foo\"")));
}

TEST_F(DesktopServicesTest, TheTrayMenuHoldsTheEntriesInOrderAndReportsTheChosenId) {
  std::vector<std::string> chosen;
  host::TraySpec spec;
  spec.tooltip = "Elvora";
  // The entry with empty id and label must become a separator, seen below as "---".
  spec.items = {{"show_dashboard", "Home"}, {"quick_capture", "Capture"}, {"", ""}, {"quit", "Quit"}};
  spec.on_menu = [&](const std::string& id) { chosen.push_back(id); };
  spec.icon = {1, 1, {10, 20, 30, 255}};
  // Created directly rather than through the host, because the test needs to reach the menu
  // widget. The host's own route is tried at the end.
  auto tray = gtk_host::Tray::create(spec);
  ASSERT_TRUE(tray.has_value()) << tray.error();

  std::vector<std::string> labels;
  std::vector<GtkWidget*> entries;
  // The list is a fresh copy and is freed below, while the widgets in it still belong to the menu.
  GList* children = gtk_container_get_children(GTK_CONTAINER((*tray)->menu()));
  for (GList* child = children; child; child = child->next) {
    auto* widget = GTK_WIDGET(child->data);
    entries.push_back(widget);
    labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(widget) ? "---" : gtk_menu_item_get_label(GTK_MENU_ITEM(widget)));
  }
  g_list_free(children);
  EXPECT_EQ(labels, (std::vector<std::string>{"Home", "Capture", "---", "Quit"}));
  // Index 2 is the separator, so 1 and 3 are Capture and Quit. The ids are compared without
  // spinning, so on_menu has to run during the activation itself.
  gtk_menu_item_activate(GTK_MENU_ITEM(entries[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(entries[3]));
  EXPECT_EQ(chosen, (std::vector<std::string>{"quick_capture", "quit"}));
  EXPECT_TRUE(host.tray_create(spec));
}

TEST_F(DesktopServicesTest, ATrayHostIsKnownWhileTheWatcherOnTheBusHasOneRegistered) {
  gtk_host::TrayHostWatch watch;
  harness::spin_for(200ms);
  EXPECT_FALSE(watch.host_present());  // no watcher on the bus: a bare window manager
  {
    FakeTrayWatcher watcher(false);  // a watcher without a panel showing its icons
    // A read shows that the watch found the watcher; the short spin after it lets the answer
    // arrive, so the false below is the answer and not just the starting state.
    ASSERT_TRUE(harness::spin_until([&] { return watcher.reads > 0; }));
    harness::spin_for(100ms);
    EXPECT_FALSE(watch.host_present());
    watcher.register_host();
    EXPECT_TRUE(harness::spin_until([&] { return watch.host_present(); }));
  }
  // The watcher went out of scope with the block above, and its name left the bus, so the watch
  // must fall back to false.
  EXPECT_TRUE(harness::spin_until([&] { return !watch.host_present(); }));

  // The host asks once its tray exists.
  EXPECT_FALSE(host.tray_host_present());
  host::TraySpec spec;
  spec.items = {{"quit", "Quit"}};
  spec.icon = {1, 1, {10, 20, 30, 255}};
  // Registered from the start and never signalling, so the host can learn of it only by reading
  // the property.
  FakeTrayWatcher watcher(true);
  ASSERT_TRUE(host.tray_create(spec));
  EXPECT_TRUE(harness::spin_until([&] { return host.tray_host_present(); }));
}

}  // namespace
