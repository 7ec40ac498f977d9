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

TEST(CssPageSizeTest, NamesTheirPaperInInches) {
  struct Case {
    const char* size;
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
    ASSERT_EQ(got.has_value(), c.inches.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->width, c.inches->first, 1e-9);
    EXPECT_NEAR(got->height, c.inches->second, 1e-9);
  }
}

// "Pages" and "Page size" of pdfinfo, as "<pages> <width>x<height>" in points.
std::string pdf_pages_and_size(const std::filesystem::path& pdf) {
  std::string command = "pdfinfo '" + pdf.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "no pdfinfo";
  std::string text;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  pclose(pipe);
  std::smatch pages, size;
  if (!std::regex_search(text, pages, std::regex(R"(Pages:\s+(\d+))")) ||
      !std::regex_search(text, size, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")))
    return text;
  return pages[1].str() + " " + size[1].str() + "x" + size[2].str();
}

class PrintToPdfTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (harness::have_display()) loaded = new harness::LoadedHost();
  }
  static void TearDownTestSuite() {
    delete loaded;
    loaded = nullptr;
  }
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    if (system("command -v pdfinfo > /dev/null") != 0) GTEST_SKIP() << "needs pdfinfo (poppler-utils)";
  }

  // Prints from another thread, as a task does, while this thread runs the main loop.
  static host::PdfPrintOutcome print(const std::string& label, const host::PdfPageSetup& setup,
                                     const std::filesystem::path& destination) {
    auto pending = std::async(std::launch::async, [&] {
      return loaded->host().print_webview_to_pdf(label, setup, destination, 60s);
    });
    harness::spin_until([&] { return pending.wait_for(0s) == std::future_status::ready; }, 90s);
    return pending.get();
  }

  static void set_page_style(const std::string& css) {
    auto done = harness::run_js(loaded->view("main"), R"(
      let style = document.getElementById('print-test-style');
      if (!style) { style = document.createElement('style'); style.id = 'print-test-style'; document.head.append(style); }
      style.textContent = )" + json_dump(css) + "; return true;");
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  static inline harness::LoadedHost* loaded = nullptr;
  TempDir dir;
};

TEST_F(PrintToPdfTest, TheDocumentsPageRuleDecidesThePaper) {
  set_page_style("@page { size: 11in 5.5in; margin: 0 } @media print { @page { size: 11in 6.125in } }");
  auto outcome = print("main", host::document_page_setup, dir / "document.pdf");
  ASSERT_EQ(outcome.end, host::PdfPrintEnd::printed) << outcome.error;
  EXPECT_EQ(pdf_pages_and_size(dir / "document.pdf"), "1 792x441");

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

  auto unwritable = print("main", host::letter_page_setup, dir / "no-such-folder" / "x.pdf");
  EXPECT_EQ(unwritable.end, host::PdfPrintEnd::failed);
  EXPECT_FALSE(unwritable.error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder" / "x.pdf"));
}

}  // namespace
