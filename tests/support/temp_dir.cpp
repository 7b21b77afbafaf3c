/*
 * Changes one environment variable for a scope: the constructor saves any prior value before
 * setting or unsetting, and the destructor restores it or unsets.
 */
#include "support/temp_dir.h"

#include <cstdlib>

namespace ordavo::testing {

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value) {
    setenv(name_.c_str(), value, 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace ordavo::testing
