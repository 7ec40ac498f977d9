#pragma once
// Putting files the user chose into a page's file input: the selector checks, the lookup expression, the
// checks of every chosen file and the reading of the page's answers.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

inline constexpr const char* upload_object_group = "elvora-upload";
inline constexpr const char* upload_no_match_text = "Upload selector did not match a file input.";

// "Upload selector is required." / "Upload selector is invalid." for the trimmed selector.
[[nodiscard]] Status check_upload_selector(std::string_view selector);
// The selector as a JSON string literal, or "Upload selector is invalid.".
[[nodiscard]] Result<std::string> upload_selector_literal(std::string_view selector);
[[nodiscard]] std::string build_file_input_script(std::string_view selector_literal);

// How the checks see the file system: a file-system probe that tests can replace.
struct UploadFileSystem {
  // True when the path lies on a network file system.
  std::function<bool(const std::filesystem::path&)> on_network = nullptr;
};
// The canonical path of one chosen file (a path or a file: URL), or the first failing check's text.
[[nodiscard]] Result<std::string> check_upload_file(std::string_view chosen, const UploadFileSystem& fs = {});

// The object id of a matching input from the "Runtime.evaluate" answer; an exception, an error or null
// result and a missing id are all "Upload selector did not match a file input.".
[[nodiscard]] Result<std::string> upload_input_object_id(const std::string& reply);
// An error answer of a DevTools call ({"error": {"message"}}) as its text.
[[nodiscard]] Status devtools_reply_status(const std::string& reply);

// For the tests of file_upload.cpp only.
namespace detail {

[[nodiscard]] bool on_network_file_system(const std::filesystem::path& path);

}  // namespace detail
