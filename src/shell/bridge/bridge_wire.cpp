/*
 * Reads a page's call body into a BridgeCall and writes the two texts that go back: the answer
 * body and the event-delivery script. Both are serialised through script_json, so strings from the
 * page stay valid JSON inside them.
 */
#include "shell/bridge/bridge_wire.h"

namespace ordavo::shell::bridge {
namespace {

// JSON for text that goes into a script: invalid UTF-8 is replaced rather than refused, so the
// script always parses.
std::string script_json(const nlohmann::json& value) {
  // Indent -1 gives a single line, and ensure_ascii true escapes every non-ASCII character, so the
  // output is plain ASCII wherever it is embedded.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<BridgeCall> parse_bridge_call(std::string_view body) {
  // The size is checked before parsing, so an oversized body is never parsed at all.
  if (body.size() > MAX_CALL_BYTES) return Error("invalid bridge call: too large");
  // With exceptions off, malformed text parses to a discarded value, which then fails the object
  // test below.
  auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return Error("invalid bridge call: not a JSON object");
  auto plugin = json.find("plugin");
  auto command = json.find("command");
  if (plugin == json.end() || !plugin->is_string() || command == json.end() || !command->is_string()) {
    return Error("invalid bridge call: plugin and command must be strings");
  }
  BridgeCall call;
  call.plugin = plugin->get<std::string>();
  call.command = command->get<std::string>();
  // An explicit null counts as an absent key and leaves the default empty object in place.
  if (auto args = json.find("args"); args != json.end() && !args->is_null()) {
    if (!args->is_object()) return Error("invalid bridge call: args must be an object");
    call.args = std::move(*args);
  }
  if (auto page = json.find("page"); page != json.end() && !page->is_null()) {
    if (!page->is_string()) return Error("invalid bridge call: page must be a string");
    call.page = page->get<std::string>();
  }
  return call;
}

std::string encode_bridge_answer(const Result<nlohmann::json>& answer) {
  nlohmann::json body = answer ? nlohmann::json{{"ok", true}, {"value", *answer}}
                               : nlohmann::json{{"ok", false}, {"error", answer.error().display()}};
  return script_json(body);
}

std::string bridge_event_script(std::string_view page, std::string_view event, const nlohmann::json& payload,
                                std::string_view origin) {
  return "(function(b){if(b&&b.deliver)b.deliver(" + script_json(std::string(page)) + "," +
         script_json(std::string(event)) + "," + script_json(payload) + "," + script_json(std::string(origin)) +
         ");})(window." + std::string(BRIDGE_OBJECT) + ");";
}

}  // namespace ordavo::shell::bridge
