#pragma once
// Reads a PNG's chunks and pixels directly, so image tests do not depend on an image library's
// conversions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ordavo::testing {

struct PngFile {
  bool well_formed = false;  // signature, chunk bounds and CRCs, IHDR first and IEND last
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = -1;
  std::uint32_t ppm_x = 0, ppm_y = 0;
  int phys_unit = -1;
  std::vector<std::uint8_t> idat;
  std::vector<std::string> chunks;  // types, in file order
};

PngFile read_png(std::span<const std::uint8_t> file);

// The pixels of an 8-bit RGBA, non-interlaced image, one vector of width * 4 bytes per row, with
// the row filters undone; nothing when the image is of another kind or its data does not inflate
// to exactly the rows its header promises.
std::optional<std::vector<std::vector<std::uint8_t>>> decode_rgba(const PngFile& png);

std::uint32_t read_be32(const std::uint8_t* p);

}  // namespace ordavo::testing
