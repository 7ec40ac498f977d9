#pragma once
// File helpers of the store and the canvas commands. Errors are the system's text with its code, as in
// "No such file or directory (os error 2)"; callers put their own words in front.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

// True when `root`'s components are a leading run of `path`'s (both canonical); equal paths count. Whole
// components are compared, so "attachments-old" is not inside "attachments".
[[nodiscard]] bool path_lies_inside(const std::filesystem::path& path, const std::filesystem::path& root);

[[nodiscard]] std::string system_error_text(const std::error_code& error);
[[nodiscard]] std::string errno_text(int error);

// At most `limit` bytes from the start of the file (all of it by default); the error is the system's
// text alone, for callers whose message names no path.
[[nodiscard]] Result<std::string> read_file_up_to(const std::filesystem::path& path, size_t limit = SIZE_MAX);

// Creates the file (or truncates what is there, without following a link in its place) and writes the
// bytes; a file left half-written is removed.
[[nodiscard]] Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// Gives the open file `fd` the permission bits of the regular file at `destination`, when there is one,
// so that a file written beside it and renamed over it keeps them. The result of the change is ignored.
void copy_permission_bits(int fd, const std::filesystem::path& destination);

// Writes a temporary file beside `path` and renames it over `path`: a failed write keeps the old
// content and its permission bits, and a symbolic link at `path` is replaced instead of written through.
[[nodiscard]] Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to` only when nothing is at `to`; a taken name gives errc::file_exists.
[[nodiscard]] std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
