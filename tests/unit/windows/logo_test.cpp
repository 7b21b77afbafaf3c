// The logo as embedded: header fields read from the PNG chunks, pixels inflated and unfiltered by
// the test's own reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/windows/embedded_assets.h"
#include "support/png_reader.h"

namespace ordavo::windows {
namespace {

// Each test starts from the embedded logo parsed by the test's PNG reader. A failing ASSERT in
// SetUp ends the test before its body runs.
class Logo : public ::testing::Test {
 protected:
  void SetUp() override {
    auto file = lookup_embedded_asset("/logo-white.png");
    ASSERT_TRUE(file.has_value());
    png = ordavo::testing::read_png(*file);
    ASSERT_TRUE(png.well_formed);
  }
  ordavo::testing::PngFile png;
};

TEST_F(Logo, HeaderFieldsAsRequired) {
  EXPECT_EQ(png.width, 643u);
  EXPECT_EQ(png.height, 349u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.color_type, 6);  // RGBA
  EXPECT_EQ(png.interlace, 0);
  // 11811 pixels per metre with unit 1 comes to about 300 pixels per inch.
  EXPECT_EQ(png.ppm_x, 11811u);
  EXPECT_EQ(png.ppm_y, 11811u);
  EXPECT_EQ(png.phys_unit, 1);  // metre
  EXPECT_EQ(png.chunks.back(), "IEND");
}

TEST_F(Logo, WhiteArtworkInRowsUpTo280AndClearBelow) {
  ASSERT_EQ(png.width, 643u);
  ASSERT_EQ(png.height, 349u);
  // The width and height are asserted again first, because the scan below hardcodes 643 columns
  // and indexes each row by them.
  auto decoded = ordavo::testing::decode_rgba(png);
  ASSERT_TRUE(decoded);
  const auto& rows = *decoded;
  ASSERT_EQ(rows.size(), 349u);

  bool coloured = false, partial_alpha = false;
  // The starting values lie past the opposite edge, so the first inked pixel sets both bounds. If
  // no pixel has alpha, first_ink_row stays 349 and the checks fail.
  std::size_t first_ink_row = 349, last_ink_row = 0, first_ink_col = 643, last_ink_col = 0;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < 643; ++x) {
      // Each pixel takes four bytes (R, G, B, A), so pixel x starts at byte x * 4 of its row.
      const std::uint8_t* p = &rows[y][x * 4];
      // Colour is checked on every pixel, transparent ones included, so even fully clear pixels
      // must store white.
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
