/*
 * A handover message holds a working directory, then two zero bytes, then arguments split by
 * single zero bytes. parse_handover_message returns nullopt for any input that is not valid UTF-8,
 * and encode_handover_message writes the same layout back. single_instance_socket_path builds a
 * socket name from an application identifier.
 */
#include "shell/handover_message.h"

#include <gtest/gtest.h>

#include "shell/single_instance.h"

namespace ordavo::shell {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;

// Without the double zero, the whole input gives an empty directory and one empty argument. In
// "/w\0\0\0\0x" only the first pair splits, so the remaining "\0\0x" gives "", "", "x". A trailing
// zero adds an empty last argument.
TEST(HandoverMessage, ParsesEveryShapeOfMessage) {
  struct {
    const char* name;
    std::string bytes;
    std::optional<HandoverMessage> expected;
  } cases[] = {
      {"typical", "/home/u\0\0/usr/bin/ordavo\0ordavo://x"s,
       HandoverMessage{"/home/u", {"/usr/bin/ordavo", "ordavo://x"}}},
      {"no separator", "/home/u\0/usr/bin/ordavo"s, HandoverMessage{"", {""}}},
      {"nothing at all", ""s, HandoverMessage{"", {""}}},
      {"empty argument text", "/home/u\0\0"s, HandoverMessage{"/home/u", {""}}},
      {"empty working directory", "\0\0/usr/bin/ordavo"s, HandoverMessage{"", {"/usr/bin/ordavo"}}},
      {"several arguments", "/w\0\0prog\0a\0\0b\0"s, HandoverMessage{"/w", {"prog", "a", "", "b", ""}}},
      {"first two zeros split", "/w\0\0\0\0x"s, HandoverMessage{"/w", {"", "", "x"}}},
      {"unicode", "/home/学生\0\0prog\0升学"s, HandoverMessage{"/home/学生", {"prog", "升学"}}},
      {"invalid UTF-8", "/w\0\0prog\0\xff"s, std::nullopt},
      {"overlong encoding", "/w\0\0\xc0\xaf"s, std::nullopt},
      {"surrogate code point", "/w\0\0\xed\xa0\x80"s, std::nullopt},
      {"truncated sequence", "/\xe5\xad\0\0prog"s, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_handover_message(c.bytes), c.expected) << c.name;
  }
}

// Each case is checked both ways: the encoding gives the expected bytes, and parsing those bytes
// gives the same message.
TEST(HandoverMessage, EncodesWhatTheParserReadsBack) {
  struct {
    HandoverMessage message;
    std::string bytes;
  } cases[] = {
      {{"/home/u", {"/usr/bin/ordavo", "ordavo://x"}}, "/home/u\0\0/usr/bin/ordavo\0ordavo://x"s},
      {{"", {"prog"}}, "\0\0prog"s},
      {{"/w", {"prog", "", "b"}}, "/w\0\0prog\0\0b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_handover_message(c.message), c.bytes);
    EXPECT_EQ(parse_handover_message(c.bytes), c.message);
  }
}

// The test process's own message has at least its program path, and encoding then parsing it must
// succeed.
TEST(HandoverMessage, OwnMessageIsAlwaysValidUtf8) {
  auto message = current_handover_message();
  ASSERT_FALSE(message.arguments.empty());  // the test program itself
  EXPECT_TRUE(parse_handover_message(encode_handover_message(message)).has_value());
}

// Each dot and dash becomes an underscore, and the name is placed in /tmp with the suffix
// "_si.sock".
TEST(SingleInstanceSocketPath, ReplacesDotsAndDashes) {
  EXPECT_EQ(single_instance_socket_path("com.ordavo.desktop"), "/tmp/com_ordavo_desktop_si.sock");
  EXPECT_EQ(single_instance_socket_path("org.some-app.x"), "/tmp/org_some_app_x_si.sock");
}

}  // namespace
}  // namespace ordavo::shell
