#pragma once
// Text access for Workmate to files the program manages: only existing regular files inside the managed
// data folders, never a new file.
#include <string>
#include <string_view>

#include "core/result.h"

// The whole file as UTF-8 text; "Failed to read {canonical}: {}" when it cannot be read or is not UTF-8.
[[nodiscard]] Result<std::string> workmate_read_file(std::string_view path);

// Replaces the content of an existing managed file. Nothing at the path gives "Workmate text editor
// cannot create new arbitrary local files." before the policy is asked. The text goes to a temporary file
// beside the target that is renamed over it, so a failed write keeps the old content whole.
[[nodiscard]] Status workmate_write_file(std::string_view path, std::string_view contents);
