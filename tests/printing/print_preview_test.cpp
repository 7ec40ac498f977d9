/*
 * Follows a print preview from opening through lookup by token to closing and the removal of its
 * PDF. Opening runs as a task on another thread while the test thread does the host's posted work.
 * It checks the path first and then replaces the record, window and file of the preview before it;
 * the shared slot holds at most one record of token, path and title. Lookup and closing compare
 * the caller's token with that record. The tests therefore compare three places that have to
 * agree: the record, the fake host's windows and the disk.
 */
#include "printing/print_preview.h"

#include <gtest/gtest.h>

#include "printing_fixture.h"

namespace {

namespace fs = std::filesystem;

struct PreviewFixture : PrintingFixture {
  // A title of std::nullopt is a caller that gave none; the default is an ordinary title and is
  // recorded as it is.
  Result<std::string> open(const std::string& path, std::optional<std::string> title = "Canvas") {
    return as_task([&] { return open_print_preview_window(preview, host, path, title, timings); });
  }
  // Returns a copy, so the lock is free again before the next call needs it. The lock must not be
  // poisoned, since value() relies on it having succeeded.
  std::optional<PrintPreviewState> recorded() { return *preview.lock().value(); }
};

TEST(PrintPreviewWindow, AcceptsOnlyExistingPdfsInsideThePrintPdfFolder) {
  PreviewFixture f;
  TempDir elsewhere;
  f.pdf("a.pdf");
  auto upper = f.pdf("UPPER.PDF");
  f.pdf("Mixed.Pdf");
  f.pdf("x.pdf.txt");
  f.pdf("noext");
  // A name with nothing before its only dot has no extension by the rules of std::filesystem, so
  // this file is refused like noext.
  f.pdf(".pdf");
  write_file(elsewhere / "outside.pdf", "%PDF");
  // Gives the dotted paths below a folder to pass through. It is also a case itself: with no .pdf
  // ending it still gets the "Not a file" error, so that check comes before the one on the
  // extension.
  fs::create_directories(print_pdf_dir() / "sub");
  // The link has a fitting name in the right folder and is refused for its target, so the folder
  // check has to use the resolved path.
  fs::create_symlink(elsewhere / "outside.pdf", print_pdf_dir() / "link.pdf");
  const std::string dir = print_pdf_dir().string();
  const std::string limited = "Print preview is limited to PDF files.";
  const std::string outside = "Print preview file is outside Elvora-managed preview storage.";
  struct Case {
    std::string path;
    std::optional<std::string> error;  // none: accepted
    // Set where the recorded path differs from the one passed in; without it the two must be
    // equal.
    std::optional<std::string> canonical = std::nullopt;
  } cases[] = {
      {upper.string(), std::nullopt},
      {dir + "/Mixed.Pdf", std::nullopt},
      {dir + "/sub/../a.pdf", std::nullopt, dir + "/a.pdf"},
      {dir + "/./sub/..//a.pdf", std::nullopt, dir + "/a.pdf"},
      {dir + "/x.pdf.txt", limited},
      {dir + "/noext", limited},
      {dir + "/.pdf", limited},
      {(elsewhere / "outside.pdf").string(), outside},
      {dir + "/link.pdf", outside},
      {dir + "/../webview-pdfs/../elsewhere.pdf", "Failed to resolve " + dir + "/../webview-pdfs/../elsewhere.pdf: No such file or directory (os error 2)"},
      {dir + "/sub", "Not a file: " + dir + "/sub"},
  };
  // All cases share one fixture, so each accepted one replaces the preview before it and deletes
  // that file. The two spellings of a.pdf can follow each other because a preview of the same file
  // keeps it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = f.open(c.path);
    if (c.error) {
      EXPECT_EQ(got, Result<std::string>(fail(*c.error)));
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(f.recorded()->path, c.canonical.value_or(c.path));
  }
}

TEST(PrintPreviewWindow, NeedsThePrintPdfFolderAndLeavesAnOpenPreviewAloneOnAFailedCheck) {
  PreviewFixture f;
  TempDir elsewhere;
  write_file(elsewhere / "doc.pdf", "%PDF");
  // Must come before the first f.pdf call, which makes the folder. The document itself exists, so
  // the error can only be about the folder.
  auto missing_root = f.open((elsewhere / "doc.pdf").string());
  EXPECT_EQ(missing_root, Result<std::string>(fail(
                              "Failed to resolve print preview directory: No such file or directory (os error 2)")));

  auto shown = f.pdf("shown.pdf");
  auto token = f.open(shown.string());
  ASSERT_TRUE(token.has_value());
  // Cleared so that the empty log at the end shows the refused call did nothing to the host.
  f.host.take_calls();
  EXPECT_FALSE(f.open((elsewhere / "doc.pdf").string()).has_value());
  EXPECT_EQ(f.recorded()->token, *token);
  EXPECT_TRUE(fs::exists(shown));
  EXPECT_TRUE(f.host.window_exists("print-preview"));
  EXPECT_TRUE(f.host.take_calls().empty());
}

TEST(PrintPreviewWindow, OpensItsWindowOnTheTokensPageWithATrimmedTitle) {
  PreviewFixture f;
  auto path = f.pdf("doc.pdf");
  struct Case {
    std::optional<std::string> title;
    std::string recorded;
  } cases[] = {
      {"  Road map\u00a0\n", "Road map"}, {"", "Canvas Print"}, {" \t\u2003", "Canvas Print"}, {std::nullopt, "Canvas Print"}};
  // Trimming covers Unicode blanks too, here U+00A0 and U+2003, and a title with nothing left gets
  // the same fallback as a missing one.
  for (const Case& c : cases) {
    auto token = f.open(path.string(), c.title);
    ASSERT_TRUE(token.has_value()) << token.error();
    EXPECT_EQ(token->size(), 36u);
    EXPECT_EQ(f.recorded()->title, c.recorded);
    EXPECT_EQ(f.recorded()->token, *token);
  }
  ASSERT_FALSE(f.host.created_windows.empty());
  // The last window belongs to the last case, so its page must carry the token now on record. The
  // window's own title is a fixed text; the document's title is kept in the record.
  const host::WindowSpec& spec = f.host.created_windows.back();
  EXPECT_EQ(spec.label, "print-preview");
  EXPECT_EQ(spec.page, "/print-preview?token=" + f.recorded()->token);
  EXPECT_EQ(spec.title, "Elvora");
  EXPECT_EQ(std::tuple(spec.width, spec.height, spec.min_width, spec.min_height), std::tuple(1180, 820, 760, 520));
}

TEST(PrintPreviewWindow, ANewPreviewReplacesTheOldWindowAndDeletesItsFile) {
  PreviewFixture f;
  auto first_pdf = f.pdf("first.pdf");
  auto second_pdf = f.pdf("second.pdf");
  auto first = f.open(first_pdf.string()).value();
  f.host.take_calls();
  auto second = f.open(second_pdf.string()).value();
  EXPECT_EQ(f.host.take_calls(), (std::vector<std::string>{"window_destroy:print-preview", "window_create:print-preview"}));
  EXPECT_FALSE(fs::exists(first_pdf));
  EXPECT_TRUE(fs::exists(second_pdf));

  // An outdated token is not a failed call: it yields a value with a null path, the fallback title
  // and the reason in its error field.
  auto stale = get_print_preview_pdf(f.preview, first).value();
  EXPECT_EQ(to_json(stale).dump(),
            R"({"token":")" + first + R"(","path":null,"title":"Canvas Print","error":"Print preview is no longer available."})");
  auto current = get_print_preview_pdf(f.preview, second).value();
  EXPECT_EQ(to_json(current).dump(), R"({"token":")" + second + R"(","path":")" + second_pdf.string() +
                                         R"(","title":"Canvas","error":null})");
}

TEST(PrintPreviewWindow, APreviewOfTheCurrentPreviewsOwnFileKeepsTheFile) {
  PreviewFixture f;
  auto pdf = f.pdf("same.pdf");
  fs::create_directories(print_pdf_dir() / "sub");
  auto first = f.open(pdf.string()).value();
  // Another spelling of the same file. If paths were compared unresolved, replacing the old
  // preview would delete the document about to be shown.
  auto second = f.open((print_pdf_dir() / "sub" / ".." / "same.pdf").string());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(*second, first);
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_EQ(get_print_preview_pdf(f.preview, *second)->path, pdf.string());
}

TEST(PrintPreviewWindow, AWindowThatCannotBeMadeKeepsTheNewRecord) {
  PreviewFixture f;
  auto pdf = f.pdf("doc.pdf");
  f.host.failing.insert("window_create");
  auto got = f.open(pdf.string());
  EXPECT_EQ(got, Result<std::string>(fail("Failed to create print preview window: window_create failed")));
  // The record is written before the window is made and is not undone when that fails, so the path
  // of the PDF is not lost.
  ASSERT_TRUE(f.recorded().has_value());
  EXPECT_EQ(f.recorded()->path, pdf.string());
}

TEST(PrintPreviewWindow, ALockThatFailedBeforeRefusesEveryCall) {
  PreviewFixture f;
  auto pdf = f.pdf("doc.pdf");
  f.preview.lock().value().poison();
  EXPECT_EQ(f.open(pdf.string()), Result<std::string>(fail(poisoned_lock_text)));
  EXPECT_FALSE(get_print_preview_pdf(f.preview, "t").has_value());
  EXPECT_EQ(close_print_preview(f.preview, f.host, "t"), Status(fail(poisoned_lock_text)));
  // Runs anything the refused calls may have posted, so that a late deletion would show in the
  // next check.
  f.host.run_posted();
  EXPECT_TRUE(fs::exists(pdf));
}

TEST(ClosePrintPreview, EndsItsOwnPreviewAndAlwaysBothWindows) {
  PreviewFixture f;
  auto pdf = f.pdf("doc.pdf");
  auto token = f.open(pdf.string()).value();
  // Adds a print dialog by hand, so that closing has both windows to end.
  f.host.windows["print-host"] = {};

  // A token that does not match still succeeds and ends both windows, but leaves the record and
  // the file alone. This thread is the host's main thread, so posted work has to be run before the
  // checks.
  ASSERT_TRUE(close_print_preview(f.preview, f.host, "stale-token"));
  f.host.run_posted();
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_TRUE(f.recorded().has_value());
  EXPECT_FALSE(f.host.window_exists("print-host"));
  EXPECT_FALSE(f.host.window_exists("print-preview"));

  // The windows are gone already, which must not stop the matching token from ending the preview.
  // The checks follow without run_posted, so file and record have to be gone when the call
  // returns.
  ASSERT_TRUE(close_print_preview(f.preview, f.host, token));
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_FALSE(f.recorded().has_value());
}

TEST(RemovePreviewPdf, ReportsOnlyAFileThatIsStillThere) {
  TempDir dir;
  testing::internal::CaptureStderr();
  // A file that is already gone is the wanted result, so nothing may be printed.
  remove_preview_pdf((dir / "gone.pdf").string());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A folder in the file's place cannot be removed as a file and stays.
  write_file(dir / "held.pdf" / "inside", "x");
  testing::internal::CaptureStderr();
  remove_preview_pdf((dir / "held.pdf").string());
  std::string line = testing::internal::GetCapturedStderr();
  // Compares the line up to the colon and leaves the wording of the reason open.
  EXPECT_TRUE(line.starts_with("[print-preview] Failed to remove " + (dir / "held.pdf").string() + ": ")) << line;
  EXPECT_TRUE(fs::exists(dir / "held.pdf"));
}

}  // namespace
