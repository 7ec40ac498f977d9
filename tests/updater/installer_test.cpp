/*
 * Runs install_package on real files in a temporary folder. Each case starts from a Program, a
 * folder holding only an old program, and hands over PackageSteps, a write and a verify callback
 * that work on a file descriptor. Because verify runs before the target is replaced, the callbacks
 * can record the target's content at that moment or swap the target for a link. Afterwards the
 * tests look at the result, the target's bytes and the names left in the folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "updater/installer.h"

using updater::install_package;
using updater::PackageSteps;

namespace {

struct Program {
  TempDir dir;
  std::filesystem::path target = dir / "elvora";
  Program() {
    write_file(target, "old program");
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
  }
  // Everything in the folder but the program itself: staging leftovers.
  [[nodiscard]] std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename() != "elvora") names.push_back(entry.path().filename().string());
    return names;
  }
};

// Builds steps that write `bytes` and then answer `verdict`, whatever was read back. The pointers
// are copied into the verify callback, so what they point to must outlive the install, and
// `target` must be set whenever `target_during_verify` is.
PackageSteps writing(const std::string& bytes, Status verdict, std::string* seen_by_verify = nullptr,
                     const std::filesystem::path* target = nullptr, std::string* target_during_verify = nullptr) {
  return {
      .write = [bytes](int fd) -> Status {
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return fail("short write");
        return {};
      },
      .verify = [=](int fd) -> Status {
        // The 16 spare bytes let surplus content show: for the 11 bytes of "new program" up to 27
        // are read, so a longer file would not compare equal.
        std::string read(bytes.size() + 16, '\0');
        // pread starts at offset 0 whatever the descriptor's position, which writing may have left
        // at the end of the file.
        ssize_t n = pread(fd, read.data(), read.size(), 0);
        if (seen_by_verify) *seen_by_verify = read.substr(0, n < 0 ? 0 : static_cast<size_t>(n));
        if (target_during_verify) *target_during_verify = read_file(*target);
        return verdict;
      },
  };
}

}  // namespace

TEST(Installer, ReplacesTheProgramOnlyAfterVerificationSucceeds) {
  Program p;
  std::string verified_bytes, target_while_verifying;
  Status installed = install_package(p.target, writing("new program", {}, &verified_bytes, &p.target, &target_while_verifying));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(verified_bytes, "new program");  // what was verified is what was written
  EXPECT_EQ(target_while_verifying, "old program");
  EXPECT_EQ(read_file(p.target), "new program");
  struct stat info{};
  ASSERT_EQ(stat(p.target.c_str(), &info), 0);
  // Program gave the old file mode 0700, so 0755 shows that the mode is set by the install and not
  // taken over from the replaced file.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_TRUE(p.others().empty());
}

TEST(Installer, AFailedStepLeavesTheProgramAndNoStagedFile) {
  struct Case {
    const char* name;
    PackageSteps steps;
    std::string error;
  };
  const Case cases[] = {
      {"refused by verification", writing("forged program", fail("signature does not verify")), "signature does not verify"},
      {"download failed", {.write = [](int) -> Status { return fail("connection reset"); }, .verify = [](int) -> Status { return {}; }},
       "connection reset"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps one case's leftovers out of the next one's check.
    Program p;
    Status installed = install_package(p.target, c.steps);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(read_file(p.target), "old program") << c.name;
    EXPECT_TRUE(p.others().empty()) << c.name;
  }
}

TEST(Installer, RefusesALinkOrMissingDestination) {
  Program p;
  const auto real = p.dir / "real-elvora";
  // The target still leads to a readable program but is itself a link, so a check that follows
  // links would not notice it.
  std::filesystem::rename(p.target, real);
  std::filesystem::create_symlink(real, p.target);
  Status installed = install_package(p.target, writing("new program", {}));
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("is a symbolic link"), std::string::npos) << installed.error();
  EXPECT_TRUE(std::filesystem::is_symlink(p.target));
  EXPECT_EQ(read_file(real), "old program");

  // A link put in place while the download is checked is refused too, before the swap.
  Program r;
  const auto elsewhere = r.dir / "elsewhere";
  write_file(elsewhere, "someone else's file");
  PackageSteps steps = writing("new program", {});
  // This verify succeeds after swapping the target, so a check of the target made only before the
  // download would miss the link.
  steps.verify = [&](int) -> Status {
    std::filesystem::remove(r.target);
    std::filesystem::create_symlink(elsewhere, r.target);
    return {};
  };
  EXPECT_FALSE(install_package(r.target, steps));
  EXPECT_TRUE(std::filesystem::is_symlink(r.target));
  EXPECT_EQ(read_file(elsewhere), "someone else's file");

  // With no program at the destination, the install must fail and must not create one.
  Program q;
  std::filesystem::remove(q.target);
  EXPECT_FALSE(install_package(q.target, writing("new program", {})));
  EXPECT_FALSE(std::filesystem::exists(q.target));
}
