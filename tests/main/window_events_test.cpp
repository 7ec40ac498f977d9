/*
 * Covers what closing each window does and how a .vsq argument is found and handed on.
 * handle_close_requested returns true when it has dealt with the close itself, as for main and
 * capture, and false when the default close should follow, as for print-preview and unknown
 * labels. on_second_instance sends the path it finds as an event and shows the main window whether
 * or not there was one.
 */
#include "main/window_events.h"

#include <gtest/gtest.h>

#include "main/app_state.h"
#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"

namespace {

struct WindowEventsFixture {
  WindowEventsFixture() : state(Database::open_memory().value(), std::nullopt) {
    for (const char* label : {"main", "capture", "print-preview", "print-host"}) host.windows[label] = {};
  }
  AppState state;
  FakeHost host;
};

}  // namespace

TEST(WindowEvents, ClosingMainExitsWithZero) {
  // Stopping the Workbench sessions on the way is covered with real servers in the runtime's tests.
  WindowEventsFixture f;
  EXPECT_TRUE(handle_close_requested(f.state, f.host, "main"));
  EXPECT_EQ(f.host.exit_code, 0);
}

TEST(WindowEvents, ClosingCaptureIsCancelledAndAnnouncedEachTime) {
  WindowEventsFixture f;
  EXPECT_TRUE(handle_close_requested(f.state, f.host, "capture"));
  EXPECT_TRUE(handle_close_requested(f.state, f.host, "capture"));
  auto events = f.host.take_events();
  // Two requests give two events: the window stays open, so a repeated close must be announced
  // again.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "capture-close-requested");
  EXPECT_FALSE(f.host.exit_code.has_value());
}

TEST(WindowEvents, ClosingPrintPreviewDiscardsThePreviewAndThePrintHost) {
  WindowEventsFixture f;
  TempDir dir;
  auto pdf = dir / "preview.pdf";
  write_file(pdf, "%PDF");
  *f.state.print_preview.lock().value() = PrintPreviewState{"t1", pdf.string(), "Title"};
  // The window itself closes by default, but the PDF on disk, the stored state and the print-host
  // window have to be gone as well.
  EXPECT_FALSE(handle_close_requested(f.state, f.host, "print-preview"));
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_FALSE(f.state.print_preview.lock().value()->has_value());
  EXPECT_FALSE(f.host.window_exists("print-host"));
  // Nothing stored and no print host: nothing happens.
  EXPECT_FALSE(handle_close_requested(f.state, f.host, "print-preview"));
}

TEST(WindowEvents, OtherLabelsAreLeftToTheDefault) {
  WindowEventsFixture f;
  for (const char* label : {"Main", "CAPTURE", "other"}) EXPECT_FALSE(handle_close_requested(f.state, f.host, label));
  EXPECT_TRUE(f.host.take_events().empty());
  EXPECT_FALSE(f.host.exit_code.has_value());
}

TEST(SecondStart, SendsTheFirstVsqArgumentResolvedAgainstItsWorkingFolder) {
  // A relative path is joined to the caller's folder and normalised: sub/../x.vsq in /home/u/docs
  // becomes /home/u/docs/x.vsq. The first argument is the program itself and is skipped, so
  // /opt/elvora.vsq alone sends nothing.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> sent;
  } cases[] = {
      {{"/opt/elvora", "/plans/Q3.VSQ", "/plans/b.vsq"}, "/plans/Q3.VSQ"},
      {{"/opt/elvora", "plan.vsq"}, "/home/u/docs/plan.vsq"},
      {{"/opt/elvora", "sub/../x.vsq"}, "/home/u/docs/x.vsq"},
      {{"/opt/elvora", "notes.vsq.txt"}, std::nullopt},
      {{"/opt/elvora.vsq"}, std::nullopt},
      {{"/opt/elvora"}, std::nullopt},
  };
  for (const Case& c : cases) {
    WindowEventsFixture f;
    on_second_instance(f.host, c.args, "/home/u/docs");
    auto events = f.host.take_events();
    if (c.sent) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].name, "open-vsq-file");
      EXPECT_EQ(events[0].payload, Json(*c.sent));
    } else {
      EXPECT_TRUE(events.empty());
    }
    auto calls = f.host.take_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "window_show:main"), calls.end());
  }
}

TEST(PendingVsqPath, TakesTheFirstMatchingArgumentAsTyped) {
  EXPECT_EQ(find_vsq_argument({"/opt/elvora"}), std::nullopt);
  // The first match wins and keeps its case; unlike on_second_instance, nothing is resolved here.
  EXPECT_EQ(find_vsq_argument({"/opt/elvora", "A.VSQ", "b.vsq"}), "A.VSQ");
  // A bare .vsq counts, so the test is on how the text ends; std::filesystem would report no
  // extension for such a name.
  EXPECT_EQ(find_vsq_argument({"/opt/elvora", ".vsq"}), ".vsq");
  // The text has to end in .vsq, so a trailing space is enough to rule it out.
  EXPECT_EQ(find_vsq_argument({"/opt/elvora", "a.vsq.zip", "b.vsq "}), std::nullopt);
  EXPECT_EQ(find_vsq_argument({"/x/elvora.vsq", "--automation"}), std::nullopt);
}
