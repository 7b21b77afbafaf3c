#pragma once
// Unpacking of an update archive: a gzip-compressed tar whose single top-level directory is the
// bundle. The first path component of every entry is dropped, so the bundle's contents land
// directly in the destination.
//
// Extraction is confined to the destination: an entry with an absolute path or a ".." component,
// a hard link to anything but a regular file already unpacked, or an entry whose path leads through
// a symbolic link fails the whole unpacking before it writes anything outside the destination.
// Symbolic links themselves are unpacked as they are (bundles use them).
//
// Only regular files (and hard links to them), directories and symbolic links are unpacked; any
// other kind (device, FIFO, socket) fails the unpacking. Modes are the bundle's, not the
// archive's or the umask's: directories and files with any execute bit 0755, other files 0644,
// never a set-id or sticky bit. At most MAX_ARCHIVE_ENTRIES entries and MAX_UNPACKED_SIZE bytes
// of file contents are unpacked (update_limits.h).
// Thread-safe as long as no two calls share a destination.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "core/result.h"
#include "lib/update/update_limits.h"

namespace ordavo::update {

// `destination` must be an existing, empty directory that nobody else writes to. On failure its
// contents are undefined (the caller removes it). Errors: "failed to unpack `<entry>` into
// `<target>`", or the archive reader's own message for a damaged or truncated archive.
struct UnpackLimits {
  std::uint64_t max_content_bytes = MAX_UNPACKED_SIZE;
  std::uint64_t max_entries = MAX_ARCHIVE_ENTRIES;
};

// `on_entry` is called after each entry has been written, with the number written so far.
Result<void> unpack_update_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& destination,
                                   const std::function<void(std::size_t unpacked)>& on_entry = {},
                                   const UnpackLimits& limits = {});

// The mode an unpacked file of this type and archive mode gets (see above); links keep theirs.
unsigned bundle_mode(bool directory, unsigned archive_mode);

}  // namespace ordavo::update
