#pragma once
// At most one hand-off to the system browser per user action: a page cannot open browser tabs in
// a loop, or at all, without the user clicking in the window.

#include <atomic>
#include <cstdint>

namespace ordavo::windows {

class UserActionGate {
 public:
  // True once for each user action: when `action` (the window's latest user action, 0 for none)
  // has not been taken yet. Any thread.
  bool take(std::uint64_t action) {
    std::uint64_t last = taken_.load(std::memory_order_acquire);
    while (action > last) {
      if (taken_.compare_exchange_weak(last, action, std::memory_order_acq_rel)) return true;
    }
    return false;
  }

 private:
  std::atomic<std::uint64_t> taken_{0};
};

}  // namespace ordavo::windows
