#pragma once
// Unpacking of an update archive: a gzip-compressed tar whose single top-level directory is the
// bundle. The first path component of every entry is dropped, so the bundle's contents land
// directly in the destination.
//
// Extraction is confined to the destination: an entry with an absolute path or a ".." component,
// a hard link to anything but a regular file already unpacked, or an entry whose path leads through
// a symbolic link fails the whole unpacking before it writes anything outside the destination.
// Symbolic links themselves are unpacked as they are (bundles use them).
// Thread-safe as long as no two calls share a destination.

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace ordavo::update {

// `destination` must be an existing, empty directory that nobody else writes to. On failure its
// contents are undefined (the caller removes it). Errors: "failed to unpack `<entry>` into
// `<target>`", or the archive reader's own message for a damaged or truncated archive.
Result<void> unpack_update_archive(std::span<const std::uint8_t> archive,
                                   const std::filesystem::path& destination);

}  // namespace ordavo::update
