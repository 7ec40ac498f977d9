/*
 * Runs the path checks for reading, pasting and exporting against real files, folders and symlinks
 * in temporary directories. Each table pairs an input with the accepted path or the complete error
 * text, so one string comparison covers both outcomes and pins the wording too. Expected paths are
 * built from canonical ones, because the checks resolve links and dots before they judge a
 * location.
 */
#include "canvas/access_policy.h"

#include <gtest/gtest.h>

#include "canvas_fixture.h"

namespace {

namespace fs = std::filesystem;

using AccessPolicy = CanvasTest;

// Tail of the message for a path that does not exist. The rows put "Failed to resolve", the path
// and a colon in front of it.
const char* missing_text = "No such file or directory (os error 2)";

TEST_F(AccessPolicy, AcceptsOnlyRegularFilesInsideTheManagedFolders) {
  TempDir outside;
  // make_file returns the canonical path, so the same string can serve as input and as expected
  // result even where the temporary folder is itself reached through a link.
  std::string in_attachments = make_file(attachments() / "a.png");
  // The folder must exist: "/./sub/../a.png" is resolved on disk, and a missing "sub" would turn
  // that row into a resolve failure.
  fs::create_directory(attachments() / "sub");
  std::string in_paste = make_file(paste_temp() / "p.png");
  std::string in_pdfs = make_file(pdfs() / "doc.pdf");
  // "attachments-old" starts with the text "attachments". A check that compared plain string
  // prefixes would accept this file, so the row forces a comparison by whole path components.
  std::string sibling = make_file(attachments().parent_path() / "attachments-old" / "a.png");
  std::string user_file = make_file(outside / "mine.png");
  // The two links point in opposite directions and show that the target decides, not the place of
  // the link. link-in.png lies outside but yields the managed file; link-out.png lies inside and
  // is refused, with the message naming the link as it was passed.
  fs::create_symlink(in_attachments, outside / "link-in.png");
  fs::create_symlink(user_file, attachments() / "link-out.png");
  const std::string root = fs::canonical(attachments()).string();

  // The rows also fix the order of the checks. A missing file outside the folders fails to resolve
  // instead of being refused, so resolving comes before the location test. The attachments folder
  // itself gets "Not a file", so it counts as inside and then fails the test for a regular file.
  const struct {
    std::string path;
    ManagedRoots roots;
    std::string expected;  // the canonical path, or the error
  } cases[] = {
      {in_attachments, ManagedRoots::with_app_folder, in_attachments},
      {attachments().string() + "/./sub/../a.png", ManagedRoots::with_app_folder, in_attachments},
      {in_paste, ManagedRoots::elvora_only, in_paste},
      {in_pdfs, ManagedRoots::with_app_folder, in_pdfs},
      {in_pdfs, ManagedRoots::elvora_only, "Refusing to read '" + in_pdfs + "': file is outside Elvora-managed storage"},
      {sibling, ManagedRoots::with_app_folder,
       "Refusing to read '" + sibling + "': file is outside Elvora-managed storage"},
      {user_file, ManagedRoots::with_app_folder,
       "Refusing to read '" + user_file + "': file is outside Elvora-managed storage"},
      {(outside / "link-in.png").string(), ManagedRoots::with_app_folder, in_attachments},
      {(attachments() / "link-out.png").string(), ManagedRoots::with_app_folder,
       "Refusing to read '" + (attachments() / "link-out.png").string() + "': file is outside Elvora-managed storage"},
      {(attachments() / "gone.png").string(), ManagedRoots::with_app_folder,
       "Failed to resolve " + (attachments() / "gone.png").string() + ": " + missing_text},
      {(outside / "gone.png").string(), ManagedRoots::with_app_folder,
       "Failed to resolve " + (outside / "gone.png").string() + ": " + missing_text},
      {attachments().string(), ManagedRoots::with_app_folder, "Not a file: " + root},
      {"", ManagedRoots::with_app_folder, "Failed to resolve : Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_app_data_path(c.path, "read", c.roots);
    EXPECT_EQ(resolved ? resolved->string() : resolved.error(), c.expected) << c.path;
  }
}

TEST_F(AccessPolicy, AMissingOrMisplacedRootIsNoRoot) {
  std::string in_attachments = make_file(attachments() / "a.png");
  EXPECT_FALSE(fs::exists(paste_temp()));
  // Just the attachments folder exists at this point. A root that is absent has to be left out of
  // the list instead of failing the call, or the next line could not resolve its file.
  EXPECT_EQ(detail::managed_roots(ManagedRoots::with_app_folder).size(), 1u);
  EXPECT_EQ(resolve_app_data_path(in_attachments, "open").value().string(), in_attachments);

  // A file standing where webview-pdfs belongs does not make itself managed.
  std::string impostor = make_file(pdfs());
  // The file's canonical path equals the place where the root would be, so it would pass as inside
  // itself if a root were not required to be a directory.
  EXPECT_EQ(resolve_app_data_path(impostor, "open").error(),
            "Refusing to open '" + impostor + "': file is outside Elvora-managed storage");
}

// A destination need not exist yet, so its parent is resolved and compared with the root. That is
// why root / "new.png" passes while the root itself is refused: its parent lies one level above.
TEST_F(AccessPolicy, DestinationsAreJudgedByTheirParentFolder) {
  fs::create_directories(paste_temp() / "sub");
  const fs::path root = fs::canonical(paste_temp());
  TempDir outside;
  const struct {
    fs::path destination;
    std::string error;  // empty for accepted
  } cases[] = {
      {root / "new.png", ""},
      {root / "sub" / "new.png", ""},
      {paste_temp() / ".." / "paste-temp" / "x", ""},
      {root, "Refusing to save pasted file '" + root.string() + "': destination is outside " + root.string()},
      {outside / "x.png",
       "Refusing to save pasted file '" + (outside / "x.png").string() + "': destination is outside " + root.string()},
      {root / "missing" / "x.png", "Failed to resolve " + (root / "missing").string() + ": " + missing_text},
      {"/", "Refusing to save pasted file '/': path has no parent"},
  };
  for (const auto& c : cases) {
    auto checked = check_destination_inside(c.destination, root, "save pasted file");
    EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.destination;
  }
  // The parent of root / "x" resolves without trouble, so this error can come just from the second
  // argument, the root that does not exist.
  EXPECT_EQ(check_destination_inside(root / "x", root / "nope", "export").error(),
            "Failed to resolve " + (root / "nope").string() + ": " + missing_text);
}

TEST_F(AccessPolicy, ExportsNeedAPngOrPdfNameInAnExistingFolder) {
  TempDir dir;
  write_file(dir / "file", "x");
  // Needed by the "/sub/../canvas.pdf" row, whose parent is resolved on disk. The accepted path
  // still comes back exactly as given, dots included.
  fs::create_directory(dir / "sub");
  const std::string folder = fs::canonical(dir.path()).string();
  const std::string limited = "Exports are limited to .png and .pdf destinations.";
  // The last extension counts, in either case: "canvas.png.txt" is refused and "canvas.PNG"
  // passes. A name that is nothing but ".png" has a stem and no extension, so it is refused as
  // well.
  const struct {
    std::string path;
    std::string expected;  // the path itself when accepted
  } cases[] = {
      {folder + "/canvas.PNG", folder + "/canvas.PNG"},
      {folder + "/canvas.png", folder + "/canvas.png"},
      {folder + "/canvas.Pdf", folder + "/canvas.Pdf"},
      {folder + "/sub/../canvas.pdf", folder + "/sub/../canvas.pdf"},
      {folder + "/.png", limited},
      {folder + "/canvas.png.txt", limited},
      {folder + "/canvas.", limited},
      {folder + "/canvas", limited},
      {folder + "/..", limited},
      {folder + "/missing/canvas.png", "Failed to resolve " + folder + "/missing: " + missing_text},
      {folder + "/file/canvas.png", "Parent is not a directory: " + folder + "/file"},
      {"canvas.png", "Failed to resolve : Invalid argument (os error 22)"},  // a bare name has the empty parent
  };
  for (const auto& c : cases) {
    auto checked = check_export_destination(c.path);
    EXPECT_EQ(checked ? *checked : checked.error(), c.expected) << c.path;
  }
  EXPECT_EQ(canonicalize_parent_dir("/").error(), "Path has no parent directory: /");
  // The parent here is a link to a regular file. The error names the target, which shows that the
  // link is followed before the directory test.
  fs::create_symlink(dir / "file", dir / "file-link");
  EXPECT_EQ(canonicalize_parent_dir((dir / "file-link" / "x.png").string()).error(),
            "Parent is not a directory: " + folder + "/file");
}

}  // namespace
