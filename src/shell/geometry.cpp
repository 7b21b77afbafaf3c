/*
 * Places a window of logical size in the middle of a monitor, in physical pixels.
 */
#include "shell/geometry.h"

namespace ordavo::shell {

PhysicalPosition centred_position(const Monitor& monitor, LogicalSize size) {
  const auto width = static_cast<std::int32_t>(size.width * monitor.scale_factor);
  const auto height = static_cast<std::int32_t>(size.height * monitor.scale_factor);
  const auto monitor_width = static_cast<std::int32_t>(monitor.size.width);
  const auto monitor_height = static_cast<std::int32_t>(monitor.size.height);
  // With a monitor at x 100, 1920 wide, scale 2, an 800-wide window becomes 1600, so x = 100 +
  // 320/2 = 260. A 2000-wide window gives an offset of -40.
  return {monitor.position.x + (monitor_width - width) / 2, monitor.position.y + (monitor_height - height) / 2};
}

}  // namespace ordavo::shell
