// The engine's context menu of an app page, trimmed of its navigation entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "platform/gtk/app_window.h"

namespace {

// Builds WebKit menus from lists of stock actions, trims them and reads them back as lists, so
// that each case compares plain values. One action value stands for a separator in both
// directions: menu_of turns it into a separator item, and actions_of turns such an item back into
// it. The trim has to change the menu in place, since the same object is read afterwards.
constexpr WebKitContextMenuAction separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// The caller owns the returned menu and must unref it. New items start as floating references that
// the menu takes over, so they need no release here.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action : actions)
    webkit_context_menu_append(menu, action == separator ? webkit_context_menu_item_new_separator()
                                                         : webkit_context_menu_item_new_from_stock_action(action));
  return menu;
}

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  // The list belongs to the menu, so it is walked but not freed.
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    actions.push_back(webkit_context_menu_item_is_separator(item) ? separator
                                                                  : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

TEST(AppContextMenuTest, DropsTheNavigationEntriesAndTheSeparatorsLeftAtItsEndsOrDoubled) {
  SKIP_WITHOUT_DISPLAY();
  constexpr auto back = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, forward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                 stop = WEBKIT_CONTEXT_MENU_ACTION_STOP, reload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                 copy = WEBKIT_CONTEXT_MENU_ACTION_COPY, paste = WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                 select_all = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, inspect = WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
  struct Case {
    const char* name;
    // The entries put in and those that must remain. In copy, separator, reload, separator, paste,
    // dropping reload brings two separators together, and just one may stay between copy and
    // paste.
    std::vector<WebKitContextMenuAction> menu, left;
  } cases[] = {
      {"a page's menu: navigation only", {back, forward, stop, reload}, {}},
      {"navigation, then editing", {back, forward, reload, separator, copy, paste}, {copy, paste}},
      {"editing, then navigation", {copy, separator, select_all, separator, stop, reload}, {copy, separator, select_all}},
      {"navigation around the rest", {back, separator, inspect, separator, forward}, {inspect}},
      {"separators at both ends", {separator, separator, copy, separator}, {copy}},
      {"nothing to drop", {copy, separator, paste}, {copy, separator, paste}},
      {"separators only", {separator, separator}, {}},
      {"separators met in the middle", {copy, separator, reload, separator, paste}, {copy, separator, paste}},
      {"a run of separators", {copy, separator, separator, back, separator, select_all}, {copy, separator, select_all}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitContextMenu* menu = menu_of(c.menu);
    // The result tells whether anything is left to show: false for navigation only or separators
    // only, where the trimmed menu is empty.
    EXPECT_EQ(gtk_host::trim_app_context_menu(menu), !c.left.empty());
    EXPECT_EQ(actions_of(menu), c.left);
    g_object_unref(menu);
  }
}

}  // namespace
