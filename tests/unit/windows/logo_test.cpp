// The logo as embedded: header fields read from the PNG chunks, pixels inflated and unfiltered here
// so the check does not depend on an image library's conversions.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/windows/embedded_assets.h"

namespace ordavo::windows {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Png {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = -1;
  std::uint32_t ppm_x = 0, ppm_y = 0;
  int phys_unit = -1;
  std::vector<std::uint8_t> idat;
  std::vector<std::string> chunks;
};

Png parse_chunks(const std::vector<std::uint8_t>& file) {
  Png png;
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(file.size() > 8 && std::equal(signature, signature + 8, file.begin()));
  for (std::size_t at = 8; at + 12 <= file.size();) {
    std::uint32_t length = be32(&file[at]);
    std::string type(file.begin() + at + 4, file.begin() + at + 8);
    const std::uint8_t* body = &file[at + 8];
    png.chunks.push_back(type);
    if (type == "IHDR") {
      png.width = be32(body);
      png.height = be32(body + 4);
      png.bit_depth = body[8];
      png.color_type = body[9];
      png.interlace = body[12];
    } else if (type == "pHYs") {
      png.ppm_x = be32(body);
      png.ppm_y = be32(body + 4);
      png.phys_unit = body[8];
    } else if (type == "IDAT") {
      png.idat.insert(png.idat.end(), body, body + length);
    }
    at += 12 + length;
  }
  return png;
}

// RGBA8 rows after undoing the per-row filters.
std::vector<std::vector<std::uint8_t>> decode_rgba(const Png& png) {
  const std::size_t stride = png.width * 4;
  std::vector<std::uint8_t> raw((stride + 1) * png.height);
  uLongf raw_size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &raw_size, png.idat.data(), png.idat.size()), Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::uint8_t> previous(stride, 0);
  for (std::size_t y = 0; y < png.height; ++y) {
    const std::uint8_t* in = &raw[y * (stride + 1)];
    std::vector<std::uint8_t> row(in + 1, in + 1 + stride);
    for (std::size_t x = 0; x < stride; ++x) {
      int a = x >= 4 ? row[x - 4] : 0, b = previous[x], c = x >= 4 ? previous[x - 4] : 0;
      int predictor = 0;
      switch (in[0]) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      row[x] = static_cast<std::uint8_t>(row[x] + predictor);
    }
    previous = row;
    rows.push_back(std::move(row));
  }
  return rows;
}

class Logo : public ::testing::Test {
 protected:
  void SetUp() override {
    auto file = lookup_embedded_asset("/logo-white.png");
    ASSERT_TRUE(file.has_value());
    png = parse_chunks(*file);
  }
  Png png;
};

TEST_F(Logo, HeaderFieldsAsRequired) {
  EXPECT_EQ(png.width, 643u);
  EXPECT_EQ(png.height, 349u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.color_type, 6);  // RGBA
  EXPECT_EQ(png.interlace, 0);
  EXPECT_EQ(png.ppm_x, 11811u);
  EXPECT_EQ(png.ppm_y, 11811u);
  EXPECT_EQ(png.phys_unit, 1);  // metre
  EXPECT_EQ(png.chunks.back(), "IEND");
}

TEST_F(Logo, WhiteArtworkInRowsUpTo280AndClearBelow) {
  ASSERT_EQ(png.width, 643u);
  ASSERT_EQ(png.height, 349u);
  auto rows = decode_rgba(png);
  ASSERT_EQ(rows.size(), 349u);

  bool coloured = false, partial_alpha = false;
  std::size_t first_ink_row = 349, last_ink_row = 0, first_ink_col = 643, last_ink_col = 0;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < 643; ++x) {
      const std::uint8_t* p = &rows[y][x * 4];
      if (p[0] != 255 || p[1] != 255 || p[2] != 255) coloured = true;
      if (p[3] != 0 && p[3] != 255) partial_alpha = true;
      if (p[3] != 0) {
        first_ink_row = std::min(first_ink_row, y);
        last_ink_row = std::max(last_ink_row, y);
        first_ink_col = std::min(first_ink_col, x);
        last_ink_col = std::max(last_ink_col, x);
      }
    }
  }
  EXPECT_FALSE(coloured) << "every pixel must be pure white";
  EXPECT_TRUE(partial_alpha) << "edges should be antialiased through alpha";
  EXPECT_EQ(first_ink_row, 0u);
  EXPECT_EQ(last_ink_row, 280u);  // rows 281-348 are fully transparent
  EXPECT_EQ(first_ink_col, 0u);
  EXPECT_EQ(last_ink_col, 642u);
}

}  // namespace
}  // namespace ordavo::windows
