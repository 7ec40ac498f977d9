#pragma once
// A temporary folder removed with its contents at the end of the test; optionally the XDG data home.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// Points XDG_DATA_HOME at a fresh temporary folder for the test's lifetime.
class ScopedDataHome {
 public:
  ScopedDataHome();
  ~ScopedDataHome();
  [[nodiscard]] const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
[[nodiscard]] std::string read_file(const std::filesystem::path& path);
