/*
 * Answers each bridge call once through its Reply, checking in a fixed order: the plugin is known,
 * the command is known, and the capability table allows it. Only then does the handler added for
 * "plugin.command" run and answer.
 */
#include "shell/bridge/bridge_dispatcher.h"

#include "shell/bridge/capability_check.h"
#include "shell/bridge/command_catalogue.h"

namespace ordavo::shell::bridge {

void BridgeDispatcher::dispatch(const BridgeCall& call, const Caller& caller, Reply reply) const {
  std::string name = call.qualified_command();
  if (!is_known_plugin(call.plugin)) return reply(Error("plugin " + call.plugin + " not found"));
  if (!is_known_command(call.plugin, call.command)) return reply(Error("Command " + name + " not found"));
  if (!is_command_allowed(table_, name, caller.window_label, caller.origin, embedded_origin_)) {
    return reply(Error("Command " + name + " not allowed by ACL"));
  }
  auto handler = handlers_.find(name);
  // A catalogued command that the table allows but that has no handler added here still fails,
  // after the ACL check.
  if (handler == handlers_.end()) return reply(Error("Command " + name + " is not available on this platform"));
  handler->second(call, caller, std::move(reply));
}

}  // namespace ordavo::shell::bridge
