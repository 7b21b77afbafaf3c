#pragma once
// A picture of a page as its web view painted it, kept so a window can show the page natively
// before its web view has painted (see WindowProperties::placeholder).

#include <cstdint>
#include <vector>

namespace ordavo::shell {

struct PageSnapshot {
  std::uint32_t width = 0;   // physical pixels
  std::uint32_t height = 0;  // physical pixels
  double scale = 1;          // physical pixels per logical pixel when it was painted
  // Row after row without padding, one premultiplied ARGB value per pixel (alpha in the top byte).
  std::vector<std::uint32_t> pixels;
};

}  // namespace ordavo::shell
