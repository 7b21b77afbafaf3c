#pragma once
// Environment and directory helpers for tests.

#include <string>

#include "support/scratch_dir.h"

namespace ordavo::testing {

using TempDir = ordavo::test::ScratchDir;

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);  // nullptr: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace ordavo::testing
