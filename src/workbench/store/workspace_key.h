#pragma once
// The workspace key of a linked folder, as records carry it: realpath's form as text. Neither keys nor
// comparable paths fold letter case or turn "\" into "/": both are ordinary file-name characters here, so
// folding would merge distinct folders.
#include <filesystem>
#include <string>
#include <string_view>

// The canonical path as text, or the text unchanged when it cannot be made canonical; "" for "".
[[nodiscard]] std::string workspace_key_of_path(std::string_view folder);
// The same normalisation for comparing worktree folders (the empty text is looked up too).
[[nodiscard]] std::string comparable_path(const std::filesystem::path& path);
