// Reads fuzzer input as the body of a bridge call and holds the parser to what the dispatcher
// relies on: a call it accepts has string plugin, command and page and object args, survives
// being written back and read again unchanged, and the answer and event texts made from it are
// well-formed JSON.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge/bridge_wire.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto call = ordavo::shell::bridge::parse_bridge_call(input);
  if (!call) return 0;
  if (!call->args.is_object()) fail("args is not an object", input);
  nlohmann::json again{
      {"plugin", call->plugin}, {"command", call->command}, {"args", call->args}, {"page", call->page}};
  auto reparsed = ordavo::shell::bridge::parse_bridge_call(again.dump());
  if (!reparsed) fail("a call written back does not parse", input);
  if (reparsed->plugin != call->plugin || reparsed->command != call->command || reparsed->args != call->args ||
      reparsed->page != call->page) {
    fail("a call changes when written back", input);
  }
  using ordavo::Error;
  using ordavo::Result;
  std::string answer = ordavo::shell::bridge::encode_bridge_answer(Result<nlohmann::json>(call->args));
  std::string refusal = ordavo::shell::bridge::encode_bridge_answer(
      Result<nlohmann::json>(Error("Command " + call->qualified_command() + " not allowed by ACL")));
  for (const std::string& text : {answer, refusal}) {
    if (!nlohmann::json::accept(text)) fail("an answer is not JSON", input);
  }
  std::string script = ordavo::shell::bridge::bridge_event_script(call->page, call->command, call->args, call->plugin);
  for (char c : script) {
    if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80)
      fail("an event script holds a raw line break or byte", input);
  }
  return 0;
}
