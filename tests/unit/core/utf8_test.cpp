#include "core/utf8.h"

#include <gtest/gtest.h>

namespace ordavo {
namespace {

TEST(Utf8, AcceptsWellFormedAndRejectsMalformedSequences) {
  struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"trusted comment: timestamp:1\tfile:a", true},
      {"\xe5\x8d\x87\xe7\xba\xa7", true},  // 升级
      {"\xf0\x9f\x98\x80", true},          // U+1F600
      {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
      {"\xff", false},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe5\x8d", false},          // cut short
      {"\x80", false},              // lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace ordavo
