// Files dragged from another program onto the main window arrive as the window's own drag events.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "support/temp_dir.h"

namespace {

// Drags a real file from a second process onto the main window with xdotool and checks the events
// its page receives. The pointer script runs on its own thread while this one keeps the main loop
// turning, since the drag is delivered through that loop. The page must see enter first, drop last
// and nothing but over between them, with the file's path in enter and drop, and the capture
// window must see no event.
TEST(FileDropTest, AFileDraggedOntoTheMainWindowReachesItsPageWithItsPath) {
  SKIP_WITHOUT_DISPLAY();
  if (system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  harness::LoadedHost loaded;
  ASSERT_TRUE(loaded.host().window_show("main"));
  harness::spin_for(std::chrono::milliseconds(300));

  TempDir folder;
  // The space in the name would show a path passed on in percent-encoded form.
  const auto dropped = folder / "dropped file.txt";
  write_file(dropped, "x");
  // The source window is mapped last, so it lies above the main window's top-left corner.
  harness::Child source({harness::probe_path(), "drag", dropped.string()});
  ASSERT_EQ(source.read_line(), "ready") << source.stderr_text();
  harness::spin_for(std::chrono::milliseconds(300));

  bool moved = false;
  std::thread pointer([&] {
    moved = system("xdotool mousemove 40 40 mousedown 1 mousemove 60 60 sleep 0.2 mousemove 400 400 sleep 0.2 "
                   "mousemove 700 500 sleep 0.3 mousemove 710 505 sleep 0.3 mouseup 1") == 0;
  });
  harness::spin_until([&] {
    auto events = harness::run_js(loaded.view("main"), "return window.events.map((e) => e.event);");
    return events && events->dump().find("elvora://drag-drop") != std::string::npos;
  }, std::chrono::seconds(10));
  // Joined before any assertion can return, as destroying a running std::thread ends the program.
  // After the join, moved can be read without a lock.
  pointer.join();
  ASSERT_TRUE(moved);

  auto events = harness::run_js(loaded.view("main"), "return window.events.filter((e) => e.event.startsWith('elvora://drag'));");
  ASSERT_TRUE(events.has_value()) << events.error();
  std::vector<std::string> names;
  for (const Json& event : *events) names.push_back(event["event"]);
  ASSERT_GE(names.size(), 2u) << events->dump();
  EXPECT_EQ(names.front(), "elvora://drag-enter");
  EXPECT_EQ(names.back(), "elvora://drag-drop");
  const Json& enter = events->front()["payload"];
  const Json& drop = events->back()["payload"];
  EXPECT_EQ(enter["paths"], Json({dropped.string()}));
  EXPECT_EQ(drop["paths"], Json({dropped.string()}));
  EXPECT_TRUE(drop["position"]["x"].is_number() && drop["position"]["y"].is_number());
  // Covers the events strictly between first and last; with just two events there is nothing to
  // check.
  for (size_t i = 1; i + 1 < names.size(); ++i) EXPECT_EQ(names[i], "elvora://drag-over");
  // The page itself saw no file drop.
  auto capture_events = harness::run_js(loaded.view("capture"), "return window.events.length;");
  EXPECT_EQ(capture_events, Result<Json>(Json(0)));
}

}  // namespace
