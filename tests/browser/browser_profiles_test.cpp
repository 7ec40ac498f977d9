// Profile identifiers, the profile step of tile creation and the removal of a profile's folder.
#include <gtest/gtest.h>

#include "browser/browser_profiles.h"
#include "support/temp_dir.h"

namespace {

// Characters outside the set are dropped, not replaced, so "a/../b:c.d" becomes "abcd" and no path
// separator survives. Both UTF-8 bytes of é go, and 70 letters are cut to 64. An id with nothing
// left is an error.
TEST(BrowserProfiles, IdentifiersKeepOnlyHyphensDigitsAndAsciiLetters) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::pair<std::string, std::string> cases[] = {
      {uuid, uuid}, {"locked-youtube", "locked-youtube"}, {"a_b", "ab"}, {"a b", "ab"}, {"a/../b:c.d", "abcd"},
      {"\xc3\xa9-1", "-1"}, {std::string(70, 'q'), std::string(64, 'q')},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(detail::sanitize_profile_id(id), name) << id;
  for (const char* empty : {"___", " ", ""})
    EXPECT_EQ(detail::sanitize_profile_id(empty).error(), "profile_id sanitized to empty string");
}

TEST(BrowserProfiles, TheProfileStepFallsBackToTheSharedProfile) {
  // The profile folders are made under this home, so it has to exist before the first
  // choose_profile().
  ScopedDataHome home;
  auto isolated = choose_profile("isolated", "a_b");
  EXPECT_EQ(isolated.kind, ProfileKind::isolated);
  EXPECT_EQ(isolated.folder, home.path() / "com.elvora.elvora" / "webview-profiles" / "ab");
  EXPECT_TRUE(std::filesystem::is_directory(isolated.folder));
  // "a_b" and "ab" come down to the same folder name, so the two ids share one profile and one
  // key.
  EXPECT_EQ(choose_profile("isolated", "ab").key(), isolated.key());  // the same folder, reused
  // The mode is matched with its case, so "Isolated" gets the shared profile.
  EXPECT_EQ(choose_profile("Isolated", "x").kind, ProfileKind::shared);
  EXPECT_EQ(choose_profile("isolated", std::nullopt).kind, ProfileKind::shared);
  testing::internal::CaptureStderr();
  EXPECT_EQ(choose_profile("isolated", "___").kind, ProfileKind::shared);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[browser_create_webview] invalid profile_id: profile_id sanitized to empty string\n");
  // This mode does not use the id, and no folder is made for it.
  auto private_profile = choose_profile("incognito", "ignored");
  EXPECT_EQ(private_profile.kind, ProfileKind::incognito);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "com.elvora.elvora" / "webview-profiles" / "ignored"));
  EXPECT_EQ(choose_profile(std::nullopt, std::nullopt).folder, detail::shared_profile_dir());
}

TEST(BrowserProfiles, DeletingAFolderThatALiveTileUsesRemovesNothing) {
  ScopedDataHome home;
  auto profile = choose_profile("isolated", "busy");
  write_file(profile.folder / "cookies", "x");
  // The callback is asked by key whether a live tile uses a folder; a yes refuses the deletion
  // before anything is removed.
  auto busy = delete_profile_dir("busy", [&](const std::string& key) { return key == profile.key(); });
  ASSERT_FALSE(busy);
  EXPECT_TRUE(std::filesystem::exists(profile.folder / "cookies"));
  // The folder of its tiles with local access goes with it, and is as safe while in use.
  auto local = with_local_access(profile);
  // Sanitized ids hold no dot, so no profile id can come down to this folder name.
  EXPECT_EQ(local.folder.filename(), "busy.local");
  write_file(local.folder / "cookies", "x");
  ASSERT_FALSE(delete_profile_dir("busy", [&](const std::string& key) { return key == local.key(); }));
  EXPECT_TRUE(std::filesystem::exists(local.folder / "cookies"));
  EXPECT_TRUE(delete_profile_dir("busy", [](const std::string&) { return false; }));
  EXPECT_FALSE(std::filesystem::exists(profile.folder));
  EXPECT_FALSE(std::filesystem::exists(local.folder));
  // Deleting a profile that has no folder succeeds and does not create one.
  EXPECT_TRUE(delete_profile_dir("never-used", [](const std::string&) { return false; }));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "com.elvora.elvora" / "webview-profiles" / "never-used"));
  EXPECT_EQ(delete_profile_dir("___", [](const std::string&) { return false; }).error(),
            "profile_id sanitized to empty string");
}

}  // namespace
