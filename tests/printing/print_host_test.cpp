/*
 * Drives print_preview_pdf against a fake host whose ready reports and timers are fired by hand.
 * The print runs as a task on another thread while the test thread acts as the main thread:
 * start_print returns once the dialog has been asked for, then the test announces readiness, runs
 * the 300 ms timers that show the dialog and collects the answer with finish. A created dialog
 * also leaves a 600000 ms clean-up timer behind, which outlives the answer and must end its own
 * dialog and no later one.
 */
#include "printing/print_host.h"

#include <gtest/gtest.h>

#include "printing_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct HostFixture : PrintingFixture {
  // Records a preview directly, without open_print_preview_window, so the print-preview window has
  // to be added by hand as well.
  HostFixture() {
    pdf_path = pdf("main-doc.pdf");
    *preview.lock().value() = PrintPreviewState{"tok", pdf_path.string(), "Road map"};
    host.windows["print-preview"] = {};
  }
  // Starts a print and runs the main thread until its dialog exists.
  std::future<Status> start_print(const std::string& token = "tok") {
    // Drops older calls first, because the wait below accepts any print_dialog_create entry. One
    // left from an earlier print would end it before the new dialog exists.
    host.take_calls();
    return start_task([this, token] { return print_preview_pdf(preview, host, token, timings); },
                      [this] {
                        for (const auto& call : host.calls_snapshot())
                          if (call.starts_with("print_dialog_create:")) return true;
                        return false;
                      });
  }
  fs::path pdf_path;
};

TEST(PdfFileUrl, PercentEncodesEachSegment) {
  // Slashes stay as separators and the other bytes are escaped one by one: é is C3 A9 in UTF-8 and
  // becomes %C3%A9, a literal % becomes %25.
  EXPECT_EQ(detail::pdf_file_url("/tmp/a b/été #1?.pdf"), Result<std::string>("file:///tmp/a%20b/%C3%A9t%C3%A9%20%231%3F.pdf"));
  EXPECT_EQ(detail::pdf_file_url("/data/100%.pdf"), Result<std::string>("file:///data/100%25.pdf"));
  EXPECT_EQ(detail::pdf_file_url("relative/x.pdf"), Result<std::string>(fail("Invalid PDF path: relative/x.pdf")));
}

TEST(PrintPreviewPdf, AnotherTokenTouchesNoWindow) {
  HostFixture f;
  // With a dialog window already there, the test can see that a refused token leaves it standing.
  f.host.windows["print-host"] = {};
  auto got = f.as_task([&] { return print_preview_pdf(f.preview, f.host, "other", f.timings); });
  EXPECT_EQ(got, Status(fail("Print preview is no longer available.")));
  EXPECT_TRUE(f.host.take_calls().empty());
  EXPECT_TRUE(f.host.window_exists("print-host"));
}

TEST(PrintPreviewPdf, AnswersOnceTheDialogIsShownAndOnlyTheFirstOutcomeCounts) {
  HostFixture f;
  auto answer = f.start_print();
  const host::PrintDialogSpec& spec = f.host.dialogs.at("print-host");
  EXPECT_EQ(spec.transient_for, "print-preview");
  EXPECT_EQ(spec.document_uri, "file://" + f.pdf_path.string());
  EXPECT_EQ(spec.job_title, "Road map");

  // Two readiness reports, as from a document that loads twice: two showings, one answer.
  f.host.announce_dialog_ready("print-host");
  f.host.announce_dialog_ready("print-host");
  // The clean-up is not queued yet at this point, so the two showings are all that is pending.
  EXPECT_EQ(f.host.pending_timers(), (std::vector<std::chrono::milliseconds>{300ms, 300ms}));
  f.host.failing.insert("print_dialog_show");
  f.host.run_timers(300ms);  // the first fails, the second's success is dropped
  EXPECT_EQ(f.finish(answer), Status(fail("Failed to open print dialog: print_dialog_show failed")));
  // The showing failed, but the dialog was created, so its clean-up is still due.
  EXPECT_EQ(f.host.pending_timers(), std::vector<std::chrono::milliseconds>{600000ms});
  EXPECT_TRUE(f.host.window_exists("print-host"));  // until its clean-up
  EXPECT_TRUE(fs::exists(f.pdf_path));
}

TEST(PrintPreviewPdf, ASecondPrintEndsTheFirstDialogAndOnlyItsOwnCleanUpEndsIt) {
  HostFixture f;
  auto first = f.start_print();
  f.host.announce_dialog_ready("print-host");
  f.host.run_timers(300ms);
  EXPECT_EQ(f.finish(first), Status());
  // Both dialogs carry the same label, so only the id can tell that the window was replaced.
  auto first_id = f.host.window_id("print-host");

  auto second = f.start_print();
  auto calls = f.host.calls_snapshot();
  ASSERT_GE(calls.size(), 2u);
  // The old window must go before another with its label is made, hence the check on the order of
  // the last two calls.
  EXPECT_EQ(std::vector(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"window_destroy:print-host", "print_dialog_create:print-host"}));
  EXPECT_NE(f.host.window_id("print-host"), first_id);
  f.host.announce_dialog_ready("print-host");
  f.host.run_timers(300ms);
  EXPECT_EQ(f.finish(second), Status());

  // Both clean-ups come due: the first one's dialog has gone, so the second one's stays until its own.
  auto cleanups = f.host.pending_timers();
  ASSERT_EQ(cleanups.size(), 2u);
  f.host.take_calls();
  f.host.run_timers(600000ms);
  // Both timers ran in that one call and the log was cleared just before it, so this single
  // destroy is all that the two clean-ups did.
  EXPECT_EQ(f.host.take_calls(), std::vector<std::string>{"window_destroy:print-host"});
  EXPECT_FALSE(f.host.window_exists("print-host"));
}

TEST(PrintPreviewPdf, ADialogGoneBeforeItCameUpClosesTheChannel) {
  HostFixture f;
  auto answer = f.start_print();
  // The report queues the showing before the window goes, so the timer later finds no window and
  // answers with an error.
  f.host.announce_dialog_ready("print-host");
  ASSERT_TRUE(f.host.window_destroy("print-host"));  // the preview ended meanwhile
  f.host.run_timers(300ms);
  EXPECT_EQ(f.finish(answer), Status(fail("Print host webview was not found")));

  // Without a readiness report no showing is queued, and the loss of the window itself has to end
  // the wait.
  auto never_ready = f.start_print();
  ASSERT_TRUE(f.host.window_destroy("print-host"));
  EXPECT_EQ(f.finish(never_ready), Status(fail("Print dialog response channel closed")));
}

TEST(PrintPreviewPdf, ADialogThatNeverComesUpTimesOutAndIsCleanedUpLater) {
  HostFixture f;
  // This limit passes in real time, unlike the fake timers, so it is cut from 5000 ms to keep the
  // test short.
  f.timings.dialog_limit = 50ms;
  auto answer = f.start_print();
  EXPECT_EQ(f.finish(answer), Status(fail("Timed out loading PDF for print dialog")));
  EXPECT_TRUE(f.host.window_exists("print-host"));
  f.host.run_timers(600000ms);
  EXPECT_FALSE(f.host.window_exists("print-host"));
}

TEST(PrintPreviewPdf, ARefusedDialogStartsNoCleanUp) {
  HostFixture f;
  f.host.failing.insert("print_dialog_create");
  auto got = f.as_task([&] { return print_preview_pdf(f.preview, f.host, "tok", f.timings); });
  EXPECT_EQ(got, Status(fail("Failed to create print host window: print_dialog_create failed")));
  // No window was made, so there is nothing to remove later.
  EXPECT_TRUE(f.host.pending_timers().empty());
}

}  // namespace
