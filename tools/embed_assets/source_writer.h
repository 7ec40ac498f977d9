#pragma once
// Writes the C++ source that defines config::embedded_ui_assets() over an AssetSet.
#include <string>

#include "asset_set.h"

[[nodiscard]] std::string embedded_assets_source(const AssetSet& set);

// A C++ string literal for `text`: printable ASCII as is, every other byte as a three-digit octal escape.
[[nodiscard]] std::string cpp_string_literal(std::string_view text);
