// Clipboard, global shortcuts and the tray menu on the real X display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "fixture_assets.h"
#include "harness.h"
#include "platform/gtk/shortcut.h"
#include "platform/gtk/tray.h"

namespace {

class DesktopServicesTest : public testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
  GtkHost host{fixture::assets(), false};
};

TEST_F(DesktopServicesTest, AnImageReachesTheClipboardPixelForPixel) {
  host::RgbaImage image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  ASSERT_TRUE(host.clipboard_set_image(image));
  GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 1);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), image.pixels);
  g_object_unref(pixbuf);

  EXPECT_FALSE(host.clipboard_set_image({2, 2, {1, 2, 3}}));
}

TEST_F(DesktopServicesTest, ARegisteredShortcutFiresOnPressUntilUnregistered) {
  if (system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  int presses = 0;
  ASSERT_TRUE(host.shortcut_register("Ctrl+Shift+I", [&](bool pressed) { presses += pressed ? 1 : 0; }));
  EXPECT_TRUE(host.shortcut_is_registered("Ctrl+Shift+I"));
  harness::spin_for(std::chrono::milliseconds(100));
  ASSERT_EQ(system("xdotool key ctrl+shift+i"), 0);
  EXPECT_TRUE(harness::spin_until([&] { return presses == 1; }));

  ASSERT_TRUE(host.shortcut_unregister("Ctrl+Shift+I"));
  EXPECT_FALSE(host.shortcut_is_registered("Ctrl+Shift+I"));
  ASSERT_EQ(system("xdotool key ctrl+shift+i"), 0);
  harness::spin_for(std::chrono::milliseconds(200));
  EXPECT_EQ(presses, 1);
}

TEST_F(DesktopServicesTest, AShortcutAnotherProgramHoldsIsReportedAsTaken) {
  harness::Child holder({harness::probe_path(), "grab", "Ctrl+Alt+K"});
  ASSERT_EQ(holder.read_line(), "grabbed") << holder.stderr_text();
  auto taken = host.shortcut_register("Ctrl+Alt+K", [](bool) {});
  EXPECT_EQ(taken, Status(fail(gtk_host::shortcut_taken_text)));
  EXPECT_FALSE(host.shortcut_is_registered("Ctrl+Alt+K"));
}

TEST_F(DesktopServicesTest, ShortcutTextsTheServiceCannotReadFailToParse) {
  EXPECT_TRUE(host.shortcut_parse("Ctrl+Shift+f5"));
  EXPECT_EQ(host.shortcut_parse("Ctrl+Foo"), Status(fail("unknown key \"Foo\"")));
  EXPECT_EQ(host.shortcut_register("Ctrl+Foo", [](bool) {}), Status(fail("unknown key \"Foo\"")));
}

TEST_F(DesktopServicesTest, TheTrayMenuHoldsTheEntriesInOrderAndReportsTheChosenId) {
  std::vector<std::string> chosen;
  host::TraySpec spec;
  spec.tooltip = "Elvora";
  spec.items = {{"show_dashboard", "Home"}, {"quick_capture", "Capture"}, {"", ""}, {"quit", "Quit"}};
  spec.on_menu = [&](const std::string& id) { chosen.push_back(id); };
  spec.icon = {1, 1, {10, 20, 30, 255}};
  auto tray = gtk_host::Tray::create(spec);
  ASSERT_TRUE(tray.has_value()) << tray.error();

  std::vector<std::string> labels;
  std::vector<GtkWidget*> entries;
  GList* children = gtk_container_get_children(GTK_CONTAINER((*tray)->menu()));
  for (GList* child = children; child; child = child->next) {
    auto* widget = GTK_WIDGET(child->data);
    entries.push_back(widget);
    labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(widget) ? "---" : gtk_menu_item_get_label(GTK_MENU_ITEM(widget)));
  }
  g_list_free(children);
  EXPECT_EQ(labels, (std::vector<std::string>{"Home", "Capture", "---", "Quit"}));
  gtk_menu_item_activate(GTK_MENU_ITEM(entries[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(entries[3]));
  EXPECT_EQ(chosen, (std::vector<std::string>{"quick_capture", "quit"}));
  EXPECT_TRUE(host.tray_create(spec));
}

}  // namespace
