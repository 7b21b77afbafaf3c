#pragma once
// Runs the calls that arrive through the script bridge: finds the command, asks the capability
// table, runs the command's handler and answers the page.
//
// Threading: dispatch() is called on the main thread (where the backend receives bridge calls);
// handlers run there too and may answer later, from the main thread, through their Reply.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "shell/bridge/bridge_wire.h"
#include "shell/capability_grants.h"

namespace ordavo::shell::bridge {

// The document that made a call, for events addressed to it later (a notification click).
// Main thread (the engine runs scripts there); delivering to a document that is gone does nothing.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void deliver(const std::string& event, const nlohmann::json& payload) = 0;
};

// Who made a call, as the backend established it (never from the call's body).
struct Caller {
  std::string window_label;
  std::string origin;                 // the calling frame's serialised origin
  std::shared_ptr<PageChannel> page;  // may be null
};

using Reply = std::function<void(Result<nlohmann::json>)>;
using CommandHandler = std::function<void(const BridgeCall& call, const Caller& caller, Reply reply)>;

class BridgeDispatcher {
 public:
  BridgeDispatcher(const CapabilityTable& table, std::string embedded_origin)
      : table_(table), embedded_origin_(std::move(embedded_origin)) {}

  // Main thread, before the first call. `qualified` is "plugin.command" of the catalogue.
  void add(const std::string& qualified, CommandHandler handler) { handlers_[qualified] = std::move(handler); }

  // Answers exactly once: "plugin NAME not found", "Command NAME not found", "Command NAME not
  // allowed by ACL", or whatever the command answers. A refused command does not run.
  void dispatch(const BridgeCall& call, const Caller& caller, Reply reply) const;

 private:
  const CapabilityTable& table_;
  std::string embedded_origin_;
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

}  // namespace ordavo::shell::bridge
