// The bridge's wire form: what a call's body must hold, and the answer and event texts.

#include "shell/bridge/bridge_wire.h"

#include <gtest/gtest.h>

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;

// The body's own "origin" key must not make the parse fail. The origin that decides a call is the
// Caller handed to `dispatch`, not anything in the body.
TEST(BridgeWire, ReadsACallAndIgnoresWhatItSaysAboutItsOrigin) {
  auto call = parse_bridge_call(
      R"({"plugin":"notification","command":"notify","args":{"id":1},"page":"ab12","origin":"https://app.ordavo.com"})");
  ASSERT_TRUE(call.ok()) << call.error().display();
  EXPECT_EQ(call->plugin, "notification");
  EXPECT_EQ(call->command, "notify");
  EXPECT_EQ(call->qualified_command(), "notification.notify");
  EXPECT_EQ(call->args, json({{"id", 1}}));
  EXPECT_EQ(call->page, "ab12");

  // A body with only plugin and command gets an empty object for args and an empty string for
  // page.
  auto bare = parse_bridge_call(R"({"plugin":"app","command":"name"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->args, json::object());
  EXPECT_EQ(bare->page, "");
}

TEST(BridgeWire, RefusesBodiesThatAreNoCall) {
  // In order: empty text, non-JSON text, a top-level array, no command, a non-string plugin, args
  // that are an array or a string instead of an object, a non-string page, and a string holding a
  // byte that cannot start UTF-8.
  const char* bad[] = {
      "",
      "not json",
      "[]",
      R"({"plugin":"app"})",
      R"({"plugin":1,"command":"name"})",
      R"({"plugin":"app","command":"name","args":[1]})",
      R"({"plugin":"app","command":"name","args":"x"})",
      R"({"plugin":"app","command":"name","page":7})",
      "{\"plugin\":\"a\xff\",\"command\":\"b\"}",  // invalid UTF-8
  };
  for (const char* body : bad) EXPECT_FALSE(parse_bridge_call(body).ok()) << body;
  // A body one byte longer than MAX_CALL_BYTES must be refused.
  EXPECT_FALSE(parse_bridge_call(std::string(MAX_CALL_BYTES + 1, ' ')).ok());
}

TEST(BridgeWire, EncodesAnswersAndEvents) {
  // Answers are compared after parsing, so key order and spacing do not matter. Success is
  // {"ok":true,"value":...}; failure is {"ok":false,"error":<display text>}.
  EXPECT_EQ(json::parse(encode_bridge_answer(Result<json>(json{{"a", 1}}))),
            json({{"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(json::parse(encode_bridge_answer(Result<json>(Error("Command x.y not found")))),
            json({{"ok", false}, {"error", "Command x.y not found"}}));
  // Quotes and line separators in a payload cannot end the script's string early.
  std::string script = bridge_event_script("p\"1", "notification", json{{"t", "a\u2028b</script>"}}, "https://a\"b");
  // The page id and the origin must each appear as a JSON string with the inner quote escaped, so
  // neither can close the script's string literal early.
  EXPECT_NE(script.find(R"("p\"1")"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("https://a\"b")"), std::string::npos) << script;
  // No raw newline may appear anywhere in the script, including from the U+2028 in the payload.
  EXPECT_EQ(script.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace ordavo::shell::bridge
