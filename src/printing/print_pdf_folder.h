#pragma once
// The print PDF folder "webview-pdfs" of the per-application data folder and the names of its files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

[[nodiscard]] std::filesystem::path print_pdf_dir();

// "{label}-{uuid}.pdf", where every character of the label other than an ASCII letter, a digit or "-"
// becomes "_", so that no label can steer the path.
[[nodiscard]] std::string print_pdf_file_name(std::string_view label, std::string_view uuid);

// Removes the ".pdf" files an earlier run left in the folder (no preview outlives the program) and
// answers how many went; a missing folder has none.
[[nodiscard]] Result<uint64_t> remove_stale_print_pdfs();
