#pragma once
// How much the updater takes from the update server and from an archive. The server is reached
// over plain HTTP, so whoever sits on the path chooses what arrives; without bounds an endless
// answer fills memory and an archive bomb fills the disk. Each bound is far above what a release
// of this program needs (the bundle is one executable and a marker, a few MiB).

#include <cstdint>

namespace ordavo::update {

inline constexpr std::uint64_t MAX_MANIFEST_SIZE = 1ull << 20;   // 1 MiB
inline constexpr std::uint64_t MAX_ARCHIVE_SIZE = 256ull << 20;  // 256 MiB, compressed
inline constexpr std::uint64_t MAX_UNPACKED_SIZE = 1ull << 30;   // 1 GiB of file contents
inline constexpr std::uint64_t MAX_ARCHIVE_ENTRIES = 10000;

inline constexpr const char* MANIFEST_TOO_LARGE_ERROR = "The update manifest is larger than the allowed 1 MiB";
inline constexpr const char* ARCHIVE_TOO_LARGE_ERROR = "The update archive is larger than the allowed 256 MiB";
inline constexpr const char* UNPACKED_TOO_LARGE_ERROR =
    "The update archive unpacks to more than the allowed 1 GiB or 10000 entries";

}  // namespace ordavo::update
