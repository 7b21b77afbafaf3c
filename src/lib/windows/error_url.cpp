#include "lib/windows/error_url.h"

#include <atomic>

namespace ordavo::windows {
namespace {

// Written once and never freed, so readers on any thread may hold the text without a lock.
std::atomic<const std::string*> stored{nullptr};

}  // namespace

std::string derive_error_url(std::string_view splash_address) {
  auto slash = splash_address.rfind('/');
  std::string_view base = slash == std::string_view::npos ? splash_address : splash_address.substr(0, slash);
  return std::string(base) + "/error.html";
}

bool set_error_url(std::string address) {
  auto* text = new std::string(std::move(address));
  const std::string* expected = nullptr;
  if (stored.compare_exchange_strong(expected, text, std::memory_order_acq_rel)) return true;
  delete text;
  return false;
}

std::optional<std::string> error_url() {
  const std::string* text = stored.load(std::memory_order_acquire);
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace ordavo::windows
