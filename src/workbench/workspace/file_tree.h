#pragma once
// The linked folder as a tree for the Workbench's file explorer: real folders first, then everything else,
// each group by lower-cased name; version-control, dependency and build folders left out at every depth.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

struct WorkspaceFileNode {
  std::string name;  // a name that is not UTF-8 with U+FFFD in place of what is not
  std::string path;  // relative to the linked folder, "/" between components; see relative_path_text
  bool is_directory = false;
  std::vector<WorkspaceFileNode> children;  // for a directory
};

// The nodes as an array of objects with keys name, path, nodeType ("directory" or "file") and children
// (null for a file), written as JSON text straight from the nodes (see JsonTextWriter): a tree of a few
// hundred thousand entries costs several times as much built as JSON values first.
[[nodiscard]] Json file_tree_json(const std::vector<WorkspaceFileNode>& nodes);

// Whether the last component is ".git", "dist", "target", "node_modules", "build", ".DS_Store" or
// ".svelte-kit", exactly.
[[nodiscard]] bool is_skipped_folder_name(const std::filesystem::path& path);

// The entries of `folder` below the canonical `root`, or "Failed to read {}: {}" for a folder that cannot
// be listed. A link to a folder is listed with its content, except one that leads outside the root or
// back into a folder being listed, which is a directory without children.
[[nodiscard]] Result<std::vector<WorkspaceFileNode>> list_folder_tree(const std::filesystem::path& root,
                                                                     const std::filesystem::path& folder);
