#pragma once
// Helpers of the exchange tests: running the command-line tools that make and check archives.
#include <filesystem>
#include <string>
#include <vector>

struct CommandOutput {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs `argv` without a shell, in `folder` when given.
[[nodiscard]] CommandOutput run_program(const std::vector<std::string>& argv, const std::filesystem::path& folder = {});

// Runs a Python 3 script with `args` after it.
[[nodiscard]] CommandOutput run_python(const std::string& script, const std::vector<std::string>& args = {});

// A file's bytes as a string of `size` pseudo-random bytes (seeded, so runs repeat).
[[nodiscard]] std::string random_bytes(size_t size, unsigned seed);

// One entry of an archive that Python writes.
struct PyZipEntry {
  std::string name;
  std::string data;
  std::string method = "deflate";  // "stored", "deflate", "bzip2", "lzma", or "xz"/"zstd" (written by hand)
  unsigned mode = 0100644;         // Unix mode kept in the external attributes (0 for none)
};

// Writes an archive with Python: its `zipfile` module for the standard methods; a minimal writer of
// local headers, central directory and end record for xz (method 95) and zstd (93, through the `zstd`
// command), which `zipfile` cannot write.
void write_python_zip(const std::filesystem::path& path, const std::vector<PyZipEntry>& entries);

// Flips one byte of a file.
void flip_byte(const std::filesystem::path& path, size_t offset);

// The entries of a canvas file made by hand: attachments first, then the three JSON documents (any of
// them left out when its text is empty).
struct HandMadeVsq {
  std::vector<PyZipEntry> attachments;
  std::string manifest = R"({"format":"vsq","version":1,"createdAt":"2024-01-01T00:00:00+00:00","canvasName":"C"})";
  std::string idea = R"({"content":{"text":"hello","isSpace":true},"id":"x","groupId":null})";
  std::string map = "[]";
  std::string method = "deflate";
};
void write_hand_made_vsq(const std::filesystem::path& path, const HandMadeVsq& vsq);
