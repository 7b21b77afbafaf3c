#pragma once
// The picture of the splash card kept in the data directory, so later starts can show the card
// natively at once instead of waiting for a web process to paint it.
//
// A picture belongs to one build of the card: the application version and the splash page and
// logo compiled into the program. It is taken at one scale factor and must have exactly the
// splash's size at that scale. A file that does not match all of these, or whose pixels do not
// match their checksum, is never used: the card is then shown by its page, as on a first start,
// and pictured again.
//
// File layout (integers little-endian):
//   "ORDAVO-SPLASH\n"      magic, 14 bytes
//   u32 format (1)
//   u32 n, n bytes         the build identity (splash_snapshot_identity)
//   u32 scale x 1000, u32 width, u32 height   (physical pixels)
//   u32 CRC-32 of the pixel bytes
//   width x height u32     premultiplied ARGB, rows without padding

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/page_snapshot.h"

namespace ordavo::windows {

inline constexpr const char* SPLASH_SNAPSHOT_FILE = "splash-snapshot.bin";

// The version followed by a checksum of the embedded splash page and logo: a picture made by
// another build never passes for this one's, even one of the same version.
std::string splash_snapshot_identity(std::string_view version);

std::vector<std::uint8_t> encode_splash_snapshot(const shell::PageSnapshot& snapshot, std::string_view identity);

// The picture in the file, or why it cannot be used: not this format, another identity, a size
// that is not the splash's at its scale factor, a short or long file, pixels that do not match
// their checksum.
Result<shell::PageSnapshot> decode_splash_snapshot(std::span<const std::uint8_t> file, std::string_view identity);

// The picture kept in `dir`, or nothing when there is none that this build may use.
std::shared_ptr<const shell::PageSnapshot> load_splash_snapshot(const std::filesystem::path& dir,
                                                                std::string_view identity);

// Keeps the picture in `dir` (replacing the file whole), unless it is not of the splash's size.
Result<void> save_splash_snapshot(const std::filesystem::path& dir, const shell::PageSnapshot& snapshot,
                                  std::string_view identity);

}  // namespace ordavo::windows
