// Printing real web views to PDF files, read back with pdfinfo.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <regex>

#include "harness.h"
#include "platform/gtk/css_page_size.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Each row feeds one CSS size value to css_page_size and gives the paper expected in inches. Units
// follow the CSS ratios of 96 px, 72 pt, 6 pc and 25.4 mm to an inch, so "1056px 816px" is 1056/96
// = 11 by 816/96 = 8.5. A single length makes a square sheet, and an orientation word may stand
// before or after the paper name.
TEST(CssPageSizeTest, NamesTheirPaperInInches) {
  struct Case {
    const char* size;
    // Empty means css_page_size must give no size at all: for auto, an orientation alone, a zero
    // or negative length, a number without unit, a length mixed with a name, or too many values.
    std::optional<std::pair<double, double>> inches;
  } cases[] = {
      {"11in 5.5in", std::pair{11.0, 5.5}},
      {"  11IN   6.125in ", std::pair{11.0, 6.125}},
      {"1056px 816px", std::pair{11.0, 8.5}},
      {"210mm", std::pair{210 / 25.4, 210 / 25.4}},
      {"72pt 6pc", std::pair{1.0, 1.0}},
      {"A4", std::pair{210 / 25.4, 297 / 25.4}},
      {"letter landscape", std::pair{11.0, 8.5}},
      {"portrait legal", std::pair{8.5, 14.0}},
      {"auto", std::nullopt},
      {"landscape", std::nullopt},
      {"0in 5in", std::nullopt},
      {"-1in", std::nullopt},
      {"11 5", std::nullopt},
      {"11in a4", std::nullopt},
      {"a4 letter", std::nullopt},
      {"1in 2in 3in", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    auto got = gtk_host::css_page_size(c.size);
    // An assertion rather than an expectation, because the lines below dereference both optionals;
    // with only one of them filled, they would read an empty one.
    ASSERT_EQ(got.has_value(), c.inches.has_value());
    if (!got) continue;
    // Sizes such as 210 / 25.4 have no exact binary form, so the comparison leaves room for
    // rounding.
    EXPECT_NEAR(got->width, c.inches->first, 1e-9);
    EXPECT_NEAR(got->height, c.inches->second, 1e-9);
  }
}

// "Pages" and "Page size" of pdfinfo, as "<pages> <width>x<height>" in points.
std::string pdf_pages_and_size(const std::filesystem::path& pdf) {
  // The error stream is merged into the output, so pdfinfo's complaint about a missing or broken
  // file ends up in the returned text.
  std::string command = "pdfinfo '" + pdf.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "no pdfinfo";
  std::string text;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  pclose(pipe);
  std::smatch pages, size;
  // When either field is missing the whole output is returned; the caller's comparison then fails
  // and shows what pdfinfo said. The matches point into `text`, which therefore must stay
  // unchanged until the result is built.
  if (!std::regex_search(text, pages, std::regex(R"(Pages:\s+(\d+))")) ||
      !std::regex_search(text, size, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")))
    return text;
  return pages[1].str() + " " + size[1].str() + "x" + size[2].str();
}

class PrintToPdfTest : public harness::LoadedHostSuite {
 protected:
  // A skip in the base SetUp returns only from that function, so it has to be checked here before
  // going on.
  void SetUp() override {
    LoadedHostSuite::SetUp();
    if (IsSkipped()) return;
    if (system("command -v pdfinfo > /dev/null") != 0) GTEST_SKIP() << "needs pdfinfo (poppler-utils)";
  }

  // Prints from another thread, as a task does, while this thread runs the main loop.
  static host::PdfPrintOutcome print(const std::string& label, const host::PdfPageSetup& setup,
                                     const std::filesystem::path& destination) {
    // Capturing by reference works because the future is finished by get() before this function
    // returns, while the arguments still exist.
    auto pending = std::async(std::launch::async, [&] {
      return loaded->host().print_webview_to_pdf(label, setup, destination, 60s);
    });
    // Polls with a zero wait so that the main loop keeps turning. The 90 s limit is longer than
    // the 60 s given to the print, which leaves the print time to report its own timeout first.
    harness::spin_until([&] { return pending.wait_for(0s) == std::future_status::ready; }, 90s);
    return pending.get();
  }

  // The style element is found again by its id, so each call replaces the rules of the call before
  // instead of adding to them. json_dump turns the CSS into a quoted script string, which keeps
  // quotes inside it from ending the literal.
  static void set_page_style(const std::string& css) {
    auto done = harness::run_js(loaded->view("main"), R"(
      let style = document.getElementById('print-test-style');
      if (!style) { style = document.createElement('style'); style.id = 'print-test-style'; document.head.append(style); }
      style.textContent = )" + json_dump(css) + "; return true;");
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  TempDir dir;
};

TEST_F(PrintToPdfTest, TheDocumentsPageRuleDecidesThePaper) {
  // The later rule inside `@media print` has to win: 11 x 6.125 in at 72 points an inch is
  // 792x441, while the first rule would give 792x396.
  set_page_style("@page { size: 11in 5.5in; margin: 0 } @media print { @page { size: 11in 6.125in } }");
  auto outcome = print("main", host::document_page_setup, dir / "document.pdf");
  ASSERT_EQ(outcome.end, host::PdfPrintEnd::printed) << outcome.error;
  EXPECT_EQ(pdf_pages_and_size(dir / "document.pdf"), "1 792x441");

  // Replacing the style text removes both page rules, and the paper falls back to Letter: 8.5 x 11
  // in, or 612x792 points.
  set_page_style("p { color: red }");
  outcome = print("main", host::document_page_setup, dir / "no-rule.pdf");
  ASSERT_EQ(outcome.end, host::PdfPrintEnd::printed) << outcome.error;
  EXPECT_EQ(pdf_pages_and_size(dir / "no-rule.pdf"), "1 612x792");
}

TEST_F(PrintToPdfTest, TheLetterSetupIgnoresThePageRule) {
  set_page_style("@page { size: 11in 5.5in }");
  auto outcome = print("capture", host::letter_page_setup, dir / "letter.pdf");
  ASSERT_EQ(outcome.end, host::PdfPrintEnd::printed) << outcome.error;
  EXPECT_EQ(pdf_pages_and_size(dir / "letter.pdf"), "1 612x792");
}

TEST_F(PrintToPdfTest, NoWebViewOrAnUnwritableDestinationLeavesNoFile) {
  auto missing = print("bw-00000000-00000000", host::letter_page_setup, dir / "missing.pdf");
  EXPECT_EQ(missing.end, host::PdfPrintEnd::webview_missing);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.pdf"));

  // The parent folder does not exist, so this failure comes from the destination and must carry an
  // error text, unlike the missing view above, which has an outcome of its own.
  auto unwritable = print("main", host::letter_page_setup, dir / "no-such-folder" / "x.pdf");
  EXPECT_EQ(unwritable.end, host::PdfPrintEnd::failed);
  EXPECT_FALSE(unwritable.error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder" / "x.pdf"));
}

}  // namespace

namespace {

class RunTimeWindowTest : public harness::LoadedHostSuite {};

TEST_F(RunTimeWindowTest, AReplacedWindowRaisesNoCloseRequestAndFreesItsLabelAtOnce) {
  GtkHost& host = loaded->host();
  const host::WindowSpec spec{.label = "print-preview", .page = "/?token=t1", .title = "Elvora", .width = 1180,
                              .height = 820, .min_width = 760, .min_height = 520};
  ASSERT_TRUE(host.window_create(spec));
  auto first = host.window_id("print-preview");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(host.window_create(spec), Status(fail("a window with label `print-preview` already exists")));
  // The script yields false until the page has set its flag, and only then the query string, so a
  // match proves both that the page loaded and that it got its token.
  EXPECT_TRUE(harness::spin_until([&] {
    auto ready = harness::run_js(loaded->view("print-preview"), "return window.fixtureReady === true && location.search;");
    return ready && *ready == "?token=t1";
  }));
  EXPECT_EQ(host.window_is_visible("print-preview"), Result<bool>(true));

  // No main-loop turn happens between destroying and creating, so the label has to be free by the
  // time window_destroy returns.
  ASSERT_TRUE(host.window_destroy("print-preview"));
  ASSERT_TRUE(host.window_create(spec));
  EXPECT_NE(host.window_id("print-preview"), first);
  ASSERT_TRUE(host.window_destroy("print-preview"));
  // Runs the loop a little longer so that a close request raised late by either destroyed window
  // would still be recorded.
  harness::spin_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(loaded->close_requests().empty());
}

TEST_F(RunTimeWindowTest, ThePrintDialogIsAWindowOfItsLabelUntilItEnds) {
  if (system("command -v pdfinfo > /dev/null") != 0) GTEST_SKIP() << "needs poppler-utils";
  GtkHost& host = loaded->host();
  TempDir dir;
  auto pdf = dir / "doc.pdf";
  // The dialog needs a real document, so one is printed first, on another thread while this one
  // turns the main loop.
  auto printing = std::async(std::launch::async, [&] {
    return host.print_webview_to_pdf("main", host::letter_page_setup, pdf, std::chrono::seconds(60));
  });
  ASSERT_TRUE(harness::spin_until([&] { return printing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  ASSERT_EQ(printing.get().end, host::PdfPrintEnd::printed);

  int ready = 0;
  // The ready handler holds a second reference to this counter; a use count back at 1 shows that
  // the handler was destroyed.
  auto held = std::make_shared<int>(0);
  auto uri = std::string("file://") + pdf.string();
  auto id = host.print_dialog_create({.label = "print-host", .transient_for = "main", .document_uri = uri,
                                      .job_title = "Doc", .on_ready = [&ready, held] { ++ready; }});
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(host.window_id("print-host"), *id);
  // The label is taken by the open dialog, so a second dialog under it must be refused.
  EXPECT_FALSE(host.print_dialog_create({.label = "print-host", .document_uri = uri}).has_value());
  ASSERT_TRUE(harness::spin_until([&] { return ready == 1; }));
  EXPECT_TRUE(host.print_dialog_show("print-host"));

  ASSERT_TRUE(host.window_destroy("print-host"));
  EXPECT_FALSE(host.window_exists("print-host"));
  EXPECT_EQ(held.use_count(), 1);  // the ready handler went with the dialog
  EXPECT_FALSE(host.print_dialog_show("print-host"));
}

}  // namespace
