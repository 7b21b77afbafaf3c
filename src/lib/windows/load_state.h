#pragma once
// The record through which the main window's page-load callback, its navigation decision and the
// load watchdogs cooperate. Shared by reference count; every field may be touched from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "lib/windows/user_action_gate.h"

namespace ordavo::windows {

struct LoadState {
  LoadState() = default;
  explicit LoadState(std::optional<std::string> error_page, std::optional<std::string> waiting = std::nullopt)
      : error_url(std::move(error_page)), waiting_page(std::move(waiting)) {}

  // ERROR_URL: the error page's address as the web view reports it, fixed for the state's life.
  const std::optional<std::string> error_url;
  // An embedded page without script (the splash page) that replaces the error page at once when it
  // is left: while the error page stays the current document, its countdown asks for the service
  // again every second, and each such request cancels the load still pending.
  const std::optional<std::string> waiting_page;

  // Retries of MAIN_URL since the last finished service page or the last error page. Read and
  // written only under retries_mutex, which is never held across a window operation or a sleep.
  std::uint32_t retries = 0;
  std::mutex retries_mutex;

  std::atomic<std::uint64_t> generation{0};  // number of the newest watchdog
  std::atomic<bool> loaded{false};           // a service page finished since the newest watchdog began
  std::atomic<bool> error_shown{false};      // the error page was sent and no service address followed
  std::atomic<bool> main_shown{false};       // a service page has finished at least once; never cleared
  // The error page was left for the service and that cycle still runs (no service page has
  // finished and the watchdog has not given up): the page's repeats of its return are refused.
  std::atomic<bool> returning{false};

  UserActionGate browser_gate;  // hands foreign addresses to the system browser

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
