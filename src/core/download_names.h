#pragma once
// Where a tile's download goes: a safe file name inside the downloads folder that never replaces a file.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The last component of a suggested name without separators, controls or a leading dot; "download" when
// nothing is left.
[[nodiscard]] std::string safe_download_name(std::string_view suggested);
// `folder/name`, or "name (1).ext", "name (2).ext"... for the first one that `taken` does not report.
[[nodiscard]] std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view name,
                                                         const std::function<bool(const std::filesystem::path&)>& taken);
