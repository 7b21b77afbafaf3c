#pragma once
// Shared by the updater's tests: a query like the one a macOS build at a given version sends.

#include <string>

#include <gtest/gtest.h>

#include "core/semver.h"
#include "lib/update/find_update.h"

namespace ordavo::update::test {

inline UpdateQuery query_for(const std::string& running_version) {
  auto version = SemVer::parse(running_version);
  EXPECT_TRUE(version.ok()) << running_version;
  return UpdateQuery{version.ok() ? *version : SemVer{}, UpdateTarget{"darwin", "aarch64", "app"}, true, {}};
}

inline std::vector<Url> urls(std::initializer_list<std::string> texts) {
  std::vector<Url> list;
  for (const auto& text : texts) {
    auto url = Url::parse(text);
    EXPECT_TRUE(url.ok()) << text;
    if (url.ok()) list.push_back(*url);
  }
  return list;
}

}  // namespace ordavo::update::test
