// The icons the configuration names: the window icon compiled in, and the bundle icons as files,
// each checked by reading its container's own headers.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/client_config.h"
#include "support/png_reader.h"

namespace ordavo::config {
namespace {

using ordavo::testing::read_be32;
using ordavo::testing::read_png;

// Reads a file under the source tree as raw bytes; a missing file is reported as a non-fatal
// failure and yields an empty vector, which the callers' size and format checks then reject.
std::vector<std::uint8_t> read_icon(const std::string& relative) {
  std::ifstream in(std::string(ORDAVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian readers for the ICO fields; for the bytes 01 02 00 00, le32 gives 0x0201, which is
// 513.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

TEST(WindowIcon, EmbeddedIconIsThe32x32RgbaPngOfTheBundle) {
  const auto& icon = client_config().default_window_icon;
  std::vector<std::uint8_t> embedded(icon.begin(), icon.end());
  // The embedded icon must equal the first bundle icon byte for byte, so the front entry of
  // bundle_icons has to stay the 32x32 PNG.
  EXPECT_EQ(embedded, read_icon(client_config().bundle_icons.front()));

  auto png = read_png(embedded);
  ASSERT_TRUE(png.well_formed);
  EXPECT_EQ(png.width, 32u);
  EXPECT_EQ(png.height, 32u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.color_type, 6);  // RGBA
  auto rows = ordavo::testing::decode_rgba(png);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 32u);
  // A rounded tile: clear corners, opaque middle.
  EXPECT_EQ((*rows)[0][3], 0);
  EXPECT_EQ((*rows)[31][31 * 4 + 3], 0);
  EXPECT_EQ((*rows)[16][16 * 4 + 3], 255);
}

TEST(BundleIcons, PngFilesHaveTheirPixelSizes) {
  struct {
    const char* file;
    std::uint32_t side;
  } cases[] = {{"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto png = read_png(read_icon(c.file));
    ASSERT_TRUE(png.well_formed);
    EXPECT_EQ(png.width, c.side);
    EXPECT_EQ(png.height, c.side);
    EXPECT_EQ(png.color_type, 6);
    EXPECT_TRUE(ordavo::testing::decode_rgba(png));
  }
}

TEST(BundleIcons, IcnsHoldsEverySizeFrom16To1024) {
  auto file = read_icon("icons/icon.icns");
  // The header is the 4-byte magic and then a big-endian total length, which must equal the file
  // size.
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "icns");
  EXPECT_EQ(read_be32(&file[4]), file.size());
  std::set<std::string> types;
  std::size_t at = 8;
  // Each chunk has a 4-byte type and a big-endian length that includes its own 8-byte header. A
  // length under 8 would stall the walk, and one past the end would read out of bounds, so both
  // stop the test.
  while (at + 8 <= file.size()) {
    std::uint32_t length = read_be32(&file[at + 4]);
    ASSERT_GE(length, 8u);
    ASSERT_LE(length, file.size() - at);
    types.emplace(file.begin() + at, file.begin() + at + 4);
    at += length;
  }
  // Ending exactly at the file size means no partial chunk trails the last one.
  EXPECT_EQ(at, file.size());
  // 16, 32, 48 and 128 as image and mask pairs; 256, 512 and 1024 as single compressed images.
  EXPECT_EQ(types, (std::set<std::string>{"is32", "s8mk", "il32", "l8mk", "ih32", "h8mk", "it32", "t8mk", "ic08",
                                          "ic09", "ic10"}));
}

TEST(BundleIcons, IcoHoldsEverySizeFrom16To256) {
  auto file = read_icon("icons/icon.ico");
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(le16(&file[0]), 0);
  EXPECT_EQ(le16(&file[2]), 1);  // icon, not cursor
  std::size_t count = le16(&file[4]);
  // Each directory entry is 16 bytes after the 6-byte header; with 7 entries, the file must hold
  // at least 118 bytes.
  ASSERT_GE(file.size(), 6 + 16 * count);
  std::vector<std::uint32_t> sides;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = &file[6 + 16 * i];
    std::uint32_t side = entry[0] ? entry[0] : 256;  // 0 stands for 256
    SCOPED_TRACE(side);
    EXPECT_EQ(entry[1] ? entry[1] : 256, side);
    EXPECT_EQ(le16(entry + 6), 32);  // bits per pixel
    std::uint32_t size = le32(entry + 8), offset = le32(entry + 12);
    ASSERT_TRUE(offset <= file.size() && size <= file.size() - offset);
    std::vector<std::uint8_t> image(file.begin() + offset, file.begin() + offset + size);
    // An image that starts with the PNG signature byte is read as PNG. Anything else is read as a
    // BMP, whose header height counts the colour rows and the mask rows together, so a 48-pixel
    // icon reports 96.
    if (image.size() >= 8 && image[0] == 0x89) {
      auto png = read_png(image);
      EXPECT_TRUE(png.well_formed);
      EXPECT_EQ(png.width, side);
      EXPECT_EQ(png.height, side);
    } else {
      ASSERT_GE(image.size(), 12u);
      EXPECT_EQ(le32(&image[0]), 40u);  // BITMAPINFOHEADER
      EXPECT_EQ(le32(&image[4]), side);
      EXPECT_EQ(le32(&image[8]), 2 * side);  // colour rows and mask rows
    }
    sides.push_back(side);
  }
  EXPECT_EQ(sides, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace ordavo::config
