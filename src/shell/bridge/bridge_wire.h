#pragma once
// The wire form of the script bridge: how a page's call reaches the shell and how it is answered.
// This header is the one place that writes it down; the page side is bridge_core.js.
//
// Call: the page's bridge object sends
//     POST ordavo-ipc://localhost/
//     Content-Type: text/plain;charset=UTF-8      (a simple request: no preflight)
//     body: {"plugin": "<facility>", "command": "<command>", "args": {...}, "page": "<page id>"}
// "args" may be absent (no arguments). "page" is a random id the bridge object makes once per
// document; the shell uses it only to address later events (a notification click) to the document
// that asked for them. Any other key is ignored, in particular nothing the body says about where
// it comes from.
//
// Who calls: the shell takes the origin from the request's Origin header, which the engine sets
// for the frame that made the request (a page's script cannot set it), and the window from the
// web view the request belongs to. A call without an Origin header is judged as origin "null",
// which no row allows.
//
// Answer: status 200, Content-Type application/json, Access-Control-Allow-Origin echoing the
// Origin header, body {"ok": true, "value": <any JSON>} or {"ok": false, "error": "<text>"}.
// The engine ties the answer to the request of the document that made it: once that document is
// gone the request is cancelled, so an answer never reaches a later page of the view.
//
// Events (shell to page): the shell evaluates
//     window.__ORDAVO_BRIDGE__.deliver("<page id>", "<event>", <payload JSON>)
// in the top frame of the web view; the bridge object drops it unless the id is its own.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ordavo::shell::bridge {

inline constexpr std::string_view BRIDGE_SCHEME = "ordavo-ipc";
inline constexpr std::string_view BRIDGE_OBJECT = "__ORDAVO_BRIDGE__";
// A call's body is small; anything larger is not a call of ours.
inline constexpr std::size_t MAX_CALL_BYTES = 4 * 1024 * 1024;

struct BridgeCall {
  std::string plugin;
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string page;  // may be empty

  // "plugin.command": how the capability table and the error texts name the command.
  std::string qualified_command() const { return plugin + "." + command; }
};

// Reads a call's body. Fails (with a text for the page) when it is not a JSON object with string
// "plugin" and "command", an object (or absent) "args" and a string (or absent) "page".
Result<BridgeCall> parse_bridge_call(std::string_view body);

// The answer's body.
std::string encode_bridge_answer(const Result<nlohmann::json>& answer);

// The script, run in a view's top frame, that delivers an event to the document with that page id:
// the top document itself, or a frame at any depth whose origin is `origin` when that is also the
// top document's origin. Frames of any other origin never see the event.
std::string bridge_event_script(std::string_view page, std::string_view event, const nlohmann::json& payload,
                                std::string_view origin);

}  // namespace ordavo::shell::bridge
