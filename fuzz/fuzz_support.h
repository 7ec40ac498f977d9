#pragma once
// What every fuzz target shares: a staging folder that holds all the target may write, and the check
// that nothing was written anywhere else below it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

class FuzzStaging {
 public:
  // Makes a fresh folder and points HOME, TMPDIR and XDG_DATA_HOME at folders three levels below it, so
  // a path that climbs out of them still lands where `check` sees it.
  FuzzStaging();
  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] const std::filesystem::path& data_home() const { return data_home_; }
  [[nodiscard]] const std::filesystem::path& scratch() const { return scratch_; }

  // Aborts, naming the file, when a regular file or link below the root is not `allowed`.
  void check(const std::function<bool(const std::filesystem::path&)>& allowed) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path data_home_;
  std::filesystem::path scratch_;
};

[[nodiscard]] inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// True when `path` is `folder` or lies below it (both absolute and normal).
[[nodiscard]] bool lies_in(const std::filesystem::path& path, const std::filesystem::path& folder);

// Stops the run with a message when `condition` fails: the fuzzer records the input as a crash.
void fuzz_expect(bool condition, std::string_view what);
