#pragma once
// Sizes and positions the shell speaks in. Logical pixels are scaled by the monitor's scale
// factor; physical pixels are device pixels.

#include <cstdint>

namespace ordavo::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

// Where a window of `size` logical pixels sits centred on the monitor, in physical pixels: the
// window's physical size truncated to 32-bit integers, the divisions truncating toward zero (also
// for a window wider than its monitor).
PhysicalPosition centred_position(const Monitor& monitor, LogicalSize size);

}  // namespace ordavo::shell
