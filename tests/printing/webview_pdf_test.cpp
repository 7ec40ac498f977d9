/*
 * Covers the way from a web view to a PDF on disk: the file's name, the print itself and the
 * removal of old files at start-up. webview_print_to_pdf runs as a task on another thread; it
 * looks up the label, makes the folder, has the host print to a new name and returns the path or
 * an error text. The fake host records the requests it gets, and a test can set the engine's
 * outcome through pdf_printer.
 */
#include "printing/webview_pdf.h"

#include <gtest/gtest.h>

#include <regex>

#include "printing_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PrintPdfFileName, KeepsOnlyLettersDigitsAndHyphensOfTheLabel) {
  const std::string uuid = "0b8f5c1e-1f6c-4c31-9a57-7d0c6f3b9a10";
  EXPECT_EQ(print_pdf_file_name("main", uuid), "main-" + uuid + ".pdf");
  // Label 4, hyphen 1, UUID 36 and extension 4 make 45.
  EXPECT_EQ(print_pdf_file_name("main", uuid).size(), 45u);
  EXPECT_EQ(print_pdf_file_name("bw-0123abcd-89ef0123", uuid), "bw-0123abcd-89ef0123-" + uuid + ".pdf");
  // Each of the six characters in ../../ turns into an underscore, so a label cannot lead out of
  // the folder.
  EXPECT_EQ(print_pdf_file_name("../../x y", uuid), "______x_y-" + uuid + ".pdf");
  // Replacement goes by byte: the dot gives one underscore and the two UTF-8 bytes of é give two,
  // hence three before the hyphen.
  EXPECT_EQ(print_pdf_file_name("a/b\\c:d.é", uuid), "a_b_c_d___-" + uuid + ".pdf");
}

TEST(WebviewPrintToPdf, WritesANewFileForAnyExistingWebView) {
  PrintingFixture f;
  auto old = f.pdf("earlier.pdf");
  auto first = f.as_task([&] { return webview_print_to_pdf(f.host, "main", f.timings); });
  auto second = f.as_task([&] { return webview_print_to_pdf(f.host, "main", f.timings); });
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(*first, *second);
  // A random UUID has 4 at the start of its third group and 8, 9, a or b at the start of its
  // fourth.
  const std::regex name(R"(main-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.pdf)");
  EXPECT_TRUE(std::regex_match(fs::path(*first).filename().string(), name)) << *first;
  EXPECT_EQ(fs::path(*first).parent_path(), print_pdf_dir());
  EXPECT_TRUE(fs::exists(*first));
  EXPECT_TRUE(fs::exists(old));  // the folder is reused, nothing in it removed

  ASSERT_EQ(f.host.pdf_requests.size(), 2u);
  const auto& request = f.host.pdf_requests[0];
  EXPECT_EQ(request.label, "main");
  EXPECT_TRUE(request.setup.document_size);
  EXPECT_EQ(request.setup.margin_in, 0);
  // The engine must write to the very path the caller gets back, or the caller would look for a
  // file that is not there.
  EXPECT_EQ(request.destination, fs::path(*first));
  EXPECT_EQ(request.limit, f.timings.pdf_limit);

  // The label's form is not checked: a tile's web view prints as well.
  f.host.windows["bw-0123abcd-89ef0123"] = {};
  EXPECT_TRUE(f.as_task([&] { return webview_print_to_pdf(f.host, "bw-0123abcd-89ef0123", f.timings); }));
}

TEST(WebviewPrintToPdf, AnUnknownLabelMakesNeitherFolderNorFile) {
  PrintingFixture f;
  // The fixture makes only the windows main and capture, so the lookup fails before the folder is
  // made.
  auto got = f.as_task([&] { return webview_print_to_pdf(f.host, "print-host", f.timings); });
  EXPECT_EQ(got, Result<std::string>(fail("Webview not found")));
  EXPECT_FALSE(fs::exists(print_pdf_dir()));
  EXPECT_TRUE(f.host.pdf_requests.empty());
}

TEST(WebviewPrintToPdf, EachEndOfTheEnginesPrintHasItsText) {
  struct Case {
    host::PdfPrintOutcome outcome;
    std::string error;
  } cases[] = {
      {{host::PdfPrintEnd::failed, "Error printing: no space"}, "Error printing: no space"},
      {{host::PdfPrintEnd::closed, {}}, "CDP channel closed"},
      {{host::PdfPrintEnd::timed_out, {}}, "printToPDF timed out after 30s"},
      {{host::PdfPrintEnd::webview_missing, {}}, "Webview not found"},  // gone since the lookup
  };
  // A fresh fixture for each case keeps their hosts and folders apart. The failed outcome brings
  // its own text; the other three carry none and get a fixed one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    PrintingFixture f;
    f.host.pdf_printer = [&](const FakeHost::PdfRequest&) { return c.outcome; };
    auto got = f.as_task([&] { return webview_print_to_pdf(f.host, "main", f.timings); });
    EXPECT_EQ(got, Result<std::string>(fail(c.error)));
  }
}

TEST(WebviewPrintToPdf, AFolderThatCannotBeMadeIsReported) {
  PrintingFixture f;
  // A plain file in the parent's place makes creating the folder fail. This needs a data home in
  // which the parent has not been made yet.
  write_file(print_pdf_dir().parent_path(), "a file where the folder's parent belongs");
  auto got = f.as_task([&] { return webview_print_to_pdf(f.host, "main", f.timings); });
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().starts_with("Failed to create PDF temp dir: ")) << got.error();
}

TEST(StalePrintPdfs, AreRemovedAtStartUpAndNothingElse) {
  PrintingFixture f;
  EXPECT_EQ(remove_stale_print_pdfs(), Result<uint64_t>(0));  // no folder yet
  f.pdf("main-1.pdf");
  f.pdf("OLD.PDF");
  f.pdf("notes.txt");
  fs::create_directories(print_pdf_dir() / "kept.pdf");
  // The two are main-1.pdf and OLD.PDF, as case does not matter; notes.txt has the wrong extension
  // and kept.pdf is a folder.
  EXPECT_EQ(remove_stale_print_pdfs(), Result<uint64_t>(2));
  EXPECT_FALSE(fs::exists(print_pdf_dir() / "main-1.pdf"));
  EXPECT_TRUE(fs::exists(print_pdf_dir() / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(print_pdf_dir() / "kept.pdf"));
}

}  // namespace
