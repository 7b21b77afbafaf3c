#pragma once
// The file-system half of replacing the bundle, durable and atomic:
//   1. the new tree is unpacked into a staging directory beside the bundle ("<bundle>.update-XXXXXX",
//      so it is on the same file system and can be found again);
//   2. every file and directory of it is written to disk (fsync) with the bundle's modes;
//   3. one renameat2(RENAME_EXCHANGE) swaps it with the bundle, so the bundle path always holds a
//      complete tree, the old one or the new one, and never nothing; the directory is synced;
//   4. the staging name, which now holds the old bundle, is removed, and the directory synced.
// A process killed at any point leaves the bundle complete and at most one staging directory;
// recover_interrupted_update removes such leftovers at the next start (a leftover is either a
// partial new tree, never swapped in, or the old bundle after a finished swap; in both cases the
// bundle path is what stays).
// Blocking; one installation at a time per bundle.

#include <filesystem>
#include <string>

#include "core/result.h"
#include "lib/update/bundle.h"

namespace ordavo::update {

// The prefix of staging directories of `bundle_dir`: its name and ".update-".
std::string staging_prefix(const std::filesystem::path& bundle_dir);

// A fresh, empty staging directory beside the bundle (mode 0700 until sealed). The error keeps
// the system's error code, so that the caller can tell a permission problem.
Result<std::filesystem::path> make_staging_dir(const std::filesystem::path& bundle_dir, std::error_code& ec);

// Gives every directory and file below and including `tree` the bundle's modes (links are left
// alone) and writes all of it to disk.
Result<void> seal_tree(const std::filesystem::path& tree);

// Swaps `staging` and `bundle_dir` (both in the same directory) in one step and syncs that
// directory.
Result<void> exchange_directories(const std::filesystem::path& staging, const std::filesystem::path& bundle_dir);

// Removes a tree and syncs its parent directory.
Result<void> remove_tree_durably(const std::filesystem::path& tree);

// Removes the staging directories an interrupted installation left beside the bundle. Returns the
// number removed; fails when one cannot be removed (for example a root-owned one).
Result<int> recover_interrupted_update(const Bundle& bundle);

}  // namespace ordavo::update
