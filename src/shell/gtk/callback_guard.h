#pragma once
// No exception may cross a GTK/C callback: every callback body runs through guarded().

#include <cstdio>
#include <exception>
#include <utility>

namespace ordavo::shell::gtk {

template <typename R, typename F>
R guarded(R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unexpected error in a window callback: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unexpected error in a window callback\n");
  }
  return fallback;
}

template <typename F>
void guarded(F&& body) noexcept {
  guarded(0, [&] {
    std::forward<F>(body)();
    return 0;
  });
}

}  // namespace ordavo::shell::gtk
