/*
 * Tests the base64 codec against the standard vectors, a round trip of every byte value, and the
 * exact error text for malformed input. The order of the error table shows which rule is reported
 * first: symbols, then length, then padding, then stray bits in the last symbol.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace ordavo {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error().display();
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Dropping 0 to 3 leading bytes gives lengths 256, 255, 254 and 253, whose remainders mod 3 are
  // 1, 0, 2 and 1, so every padding form is round-tripped.
  for (std::size_t cut = 0; cut < 4; ++cut) {
    std::string bytes = all.substr(cut);
    auto decoded = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base64, RejectsMalformedInputWithTheRuleThatFailsFirst) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"Zm=v", "Invalid symbol 61, offset 2."},    // "=" inside the data
      {"Zm9v\n", "Invalid symbol 10, offset 4."},  // no whitespace, not even at the end
      {"Zm9-", "Invalid symbol 45, offset 3."},    // URL-safe alphabet
      {"Zm9\xc3\xa9", "Invalid symbol 195, offset 3."},
      {"Z!9vY", "Invalid symbol 33, offset 1."},  // symbols are checked before the length
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 5"},  // the length counts symbols, not padding
      {"Z", "Invalid input length: 1"},
      {"Zg", "Invalid padding"},  // padding is required
      {"Zg=", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Zh", "Invalid padding"},  // padding before stray bits
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  // A remainder of 1 symbol fails the length rule, while 2 or 3 symbols fail only on missing
  // padding. With padding present, the last symbol's unused bits must be zero: g is 32, with low
  // four bits 0000, but h is 33, with 0001, so "Zh==" fails at offset 1.
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().display(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace ordavo
