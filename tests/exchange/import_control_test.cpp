/*
 * Checks the parts that surround an import: the set of cancelled ids, the pending path, the disk
 * space check, progress events and staging folders. Cancelling puts an id into a shared guarded
 * set, the running import looks it up there, and its slot guard takes it out at the end. Several
 * tests poison a guarded value to pin down what happens when its lock can no longer be had. The
 * disk tests pass in a fake probe, so their results don't depend on the machine.
 */
#include "exchange/import_control.h"

#include <gtest/gtest.h>

#include "exchange/import_progress.h"
#include "exchange/import_staging.h"
#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"

namespace {

// Marks the guarded value as poisoned under its own lock, which is released on return. Later calls
// then take their failure path.
template <class T>
void poison(Guarded<T>& part) {
  auto held = part.lock();
  held->poison();
}

// Reports a fixed amount of free space and remembers which folder it was asked about. `asked` is
// mutable because the probe's method is const; it stays empty when the probe was not called.
class AskedFreeSpace : public FreeSpaceProbe {
 public:
  explicit AskedFreeSpace(std::optional<uint64_t> bytes) : bytes_(bytes) {}
  std::optional<uint64_t> available_bytes(const std::filesystem::path& folder) const override {
    asked = folder;
    return bytes_;
  }
  mutable std::filesystem::path asked;

 private:
  std::optional<uint64_t> bytes_;
};

}  // namespace

TEST(ImportControl, CancelTrimsAndIsIdempotent) {
  CancelledImports cancelled;
  // Trimming covers Unicode blanks too: a no-break space and an ideographic space count as
  // nothing, so this id is empty.
  EXPECT_EQ(cancel_vsq_import(cancelled, " \t\u00a0\u3000 ").error(), "Import id is required.");
  EXPECT_EQ(cancel_vsq_import(cancelled, "").error(), "Import id is required.");
  ASSERT_TRUE(cancel_vsq_import(cancelled, "\u2003 job-1\n"));
  ASSERT_TRUE(cancel_vsq_import(cancelled, "job-1"));
  // Both calls above named the same id once trimmed, so the set holds one element.
  EXPECT_EQ(*cancelled.with([](auto& set) { return set; }), (std::unordered_set<std::string>{"job-1"}));
  EXPECT_EQ(check_import_cancelled(cancelled, "job-1").error(), "Import cancelled.");
  // Ids are compared with case.
  EXPECT_TRUE(check_import_cancelled(cancelled, "JOB-1"));
  poison(cancelled);
  // A cancel that cannot be recorded is reported as an error instead of being dropped silently.
  EXPECT_FALSE(cancel_vsq_import(cancelled, "job-2"));
}

// The guard's destructor takes the id out of the set, on a normal return as well as while an
// exception unwinds. Without that, a later import under the same id would be cancelled at once.
TEST(ImportControl, GuardReleasesTheIdOnEveryExit) {
  CancelledImports cancelled;
  ASSERT_TRUE(cancel_vsq_import(cancelled, "early"));
  auto run = [&](bool throws) {
    ImportSlotGuard guard(cancelled, "early");
    if (throws) throw std::runtime_error("boom");
    // The result is made before the guard is destroyed, so the check still sees the id.
    return check_import_cancelled(cancelled, guard.import_id());
  };
  EXPECT_FALSE(run(false));          // a cancel sent before the start stops the import...
  EXPECT_TRUE(check_import_cancelled(cancelled, "early"));  // ...and is used up by it
  ASSERT_TRUE(cancel_vsq_import(cancelled, "early"));
  EXPECT_THROW(run(true), std::runtime_error);
  EXPECT_TRUE(check_import_cancelled(cancelled, "early"));
}

// With the set unreadable, nobody can tell whether a cancel was asked for, so the check answers
// yes and the import stops.
TEST(ImportControl, PoisonedSetCancelsEveryImport) {
  CancelledImports cancelled;
  poison(cancelled);
  EXPECT_EQ(check_import_cancelled(cancelled, "any").error(), "Import cancelled.");
  release_import_slot(cancelled, "any");  // does nothing, throws nothing
}

TEST(ImportControl, ImportIdIsTrimmedOrFresh) {
  EXPECT_EQ(resolve_import_id(std::string("  abc \u00a0")), "abc");
  for (std::optional<std::string> absent : {std::optional<std::string>(), std::optional<std::string>(" \n ")}) {
    std::string id = resolve_import_id(absent);
    // A fresh id has the text form of a version 4 UUID: 36 characters, with the version digit at
    // index 14, after 8 + 1 + 4 + 1 characters.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
  }
}

// Taking the path also clears it, so one opened file is not imported twice. A poisoned value reads
// as no path.
TEST(ImportControl, PendingPathIsTakenOnce) {
  PendingVsqPath pending(std::string("/home/me/Canvas.VSQ"));
  EXPECT_EQ(take_pending_vsq_path(pending), "/home/me/Canvas.VSQ");
  EXPECT_EQ(take_pending_vsq_path(pending), std::nullopt);
  PendingVsqPath poisoned(std::string("/x.vsq"));
  poison(poisoned);
  EXPECT_EQ(take_pending_vsq_path(poisoned), std::nullopt);
}

// Free space must reach total plus margin, and equality is enough: for 1000 bytes the need is
// 16777216 + 1000 = 16778216, so one byte less fails. A sum past 64 bits stops at UINT64_MAX
// instead of wrapping to a small number. Unknown free space lets the import go on.
TEST(ImportDiskSpace, NeedsTotalPlusMargin) {
  TempDir dir;
  const uint64_t margin = 16'777'216;
  struct Case {
    std::optional<uint64_t> free;
    uint64_t total;
    const char* error;
  } cases[] = {
      {margin + 1000, 1000, nullptr},
      {margin + 999, 1000,
       "Not enough disk space to import this .vsq file. Need at least 16778216 bytes available."},
      {margin, 0, nullptr},
      {margin - 1, 0, "Not enough disk space to import this .vsq file. Need at least 16777216 bytes available."},
      {UINT64_MAX - 1, UINT64_MAX,
       "Not enough disk space to import this .vsq file. Need at least 18446744073709551615 bytes available."},
      {std::nullopt, UINT64_MAX, nullptr},
  };
  for (const Case& c : cases) {
    Status status = check_import_disk_space(dir.path(), c.total, AskedFreeSpace(c.free));
    if (c.error) EXPECT_EQ(status ? std::string() : status.error(), c.error);
    else EXPECT_TRUE(status) << status.error();
  }
}

// The folder itself is measured only when it is a real directory; otherwise its parent is.
TEST(ImportDiskSpace, MeasuresTheParentOfAMissingFileOrLinkedFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  write_file(dir / "file", "x");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  struct Case {
    std::filesystem::path given, measured;
  } cases[] = {
      {dir / "real", dir / "real"},
      {dir / "missing", dir.path()},
      {dir / "file", dir.path()},
      {dir / "link", dir.path()},
  };
  for (const Case& c : cases) {
    AskedFreeSpace probe(1);
    // One free byte is less than the margin, so the check fails in each case; what matters is the
    // folder the probe was asked about.
    EXPECT_FALSE(check_import_disk_space(c.given, 0, probe));
    EXPECT_EQ(probe.asked, c.measured);
  }
  // Zero free bytes would fail the check if the probe were called, so success shows that it was
  // not.
  AskedFreeSpace untouched(0);
  EXPECT_TRUE(check_import_disk_space("attachments", 0, untouched));  // no parent: nothing to measure
  EXPECT_TRUE(untouched.asked.empty());
  EXPECT_TRUE(StatvfsFreeSpace().available_bytes(dir.path()).has_value());
  EXPECT_FALSE(StatvfsFreeSpace().available_bytes(dir / "missing").has_value());
}

TEST(ImportProgress, EventPayloadKeysInOrder) {
  FakeHost host;
  emit_import_progress(host, "id-1", ImportPhase::extracting, 65536, 100000, std::string("attachments/a_b.png"));
  emit_import_progress(host, "id-1", ImportPhase::complete, 100000, 100000, std::nullopt);
  auto events = host.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "vsq-import-progress");
  // The comparison is on the dumped text, so key order counts, and a missing current file must
  // appear as null rather than be left out.
  EXPECT_EQ(events[0].payload.dump(),
            R"({"importId":"id-1","phase":"extracting","completedBytes":65536,"totalBytes":100000,"currentFile":"attachments/a_b.png"})");
  EXPECT_EQ(events[1].payload.dump(),
            R"({"importId":"id-1","phase":"complete","completedBytes":100000,"totalBytes":100000,"currentFile":null})");
}

TEST(ImportStaging, LeftoverStagingFoldersGoAtStartUpAndNothingElse) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::path attachments = dir / "attachments";
  fs::path killed = new_import_staging_path(attachments);
  write_file(killed / "0-photo.png", "half a photo");
  fs::path second = new_import_staging_path(attachments);
  fs::create_directories(second / "deeper");
  write_file(attachments / "photo.png", "a stored attachment");
  fs::create_directories(attachments / ".import-notes");
  // A link of a staging name is not followed: what it leads to stays.
  write_file(dir / "elsewhere" / "keep.txt", "kept");
  fs::create_directory_symlink(dir / "elsewhere", new_import_staging_path(attachments));

  // The two real staging folders are counted and go with their contents, nested folders included.
  // The three entries left are photo.png, .import-notes and the link.
  EXPECT_EQ(remove_leftover_import_staging(attachments), 2u);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(std::distance(fs::directory_iterator(attachments), fs::directory_iterator()), 3);  // the link too
  EXPECT_EQ(read_file(attachments / "photo.png"), "a stored attachment");
  EXPECT_TRUE(fs::is_directory(attachments / ".import-notes"));
  EXPECT_EQ(read_file(dir / "elsewhere" / "keep.txt"), "kept");
  EXPECT_EQ(remove_leftover_import_staging(dir / "missing"), 0u);
}
