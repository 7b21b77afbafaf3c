#pragma once
// The installed bundle: the one directory the updater may replace, and how it proves that a
// directory is it.
//
// An installed copy lives in a directory of its own (PREFIX/lib/ordavo-desktop/) holding the
// executable and the bundle marker, a regular file whose whole content is the application
// identifier and a line break. The updater replaces a directory only when the running executable,
// resolved to its canonical path, lies in a directory carrying that marker; an executable copied
// alone into ~/.local/bin or ~/Downloads has none, and nothing beside it is ever touched.
// Thread-safe: pure file-system reads.

#include <filesystem>

#include "core/result.h"

namespace ordavo::update {

inline constexpr const char* BUNDLE_MARKER_NAME = "ordavo-bundle";
inline constexpr const char* BUNDLE_MARKER_CONTENT = "com.ordavo.desktop\n";

inline constexpr const char* NOT_A_BUNDLE_ERROR =
    "The program is not running from its installed bundle (no bundle marker beside the "
    "executable), so it cannot update itself; install the update with the package instead.";

struct Bundle {
  std::filesystem::path dir;         // canonical
  std::filesystem::path executable;  // relative to `dir`
};

// The bundle of the executable at `executable` (any path to it; links are resolved). Fails with
// NOT_A_BUNDLE_ERROR when its directory carries no valid marker, and with "Failed to determine
// updater package extract path." when the path cannot be resolved.
Result<Bundle> find_bundle(const std::filesystem::path& executable);

// The running program's bundle (/proc/self/exe).
Result<Bundle> find_running_bundle();

// True when `dir` carries the bundle marker: a regular file (not a link) with exactly that content.
bool has_bundle_marker(const std::filesystem::path& dir);

// An unpacked tree may take the bundle's place only when it carries the marker and an executable
// regular file at `executable` (the bundle's own relative path). Errors name what is missing.
Result<void> check_unpacked_bundle(const std::filesystem::path& tree, const std::filesystem::path& executable);

}  // namespace ordavo::update
