#pragma once
// The record through which the main window's page-load callback, its navigation decision and the
// load watchdogs cooperate. Shared by reference count; every field may be touched from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ordavo::windows {

struct LoadState {
  // Retries of MAIN_URL since the last finished service page or the last error page. Read and
  // written only under retries_mutex, which is never held across a window operation or a sleep.
  std::uint32_t retries = 0;
  std::mutex retries_mutex;

  std::atomic<std::uint64_t> generation{0};  // number of the newest watchdog
  std::atomic<bool> loaded{false};           // a service page finished since the newest watchdog began
  std::atomic<bool> error_shown{false};      // the error page was sent and no service address followed
  std::atomic<bool> main_shown{false};       // a service page has finished at least once; never cleared

  void set_retries(std::uint32_t value) {
    std::lock_guard lock(retries_mutex);
    retries = value;
  }
  std::uint32_t retry_count() {
    std::lock_guard lock(retries_mutex);
    return retries;
  }
};

}  // namespace ordavo::windows
