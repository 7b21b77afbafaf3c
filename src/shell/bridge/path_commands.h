#pragma once
// The path commands that are pure text work: base name, directory name, extension, absolute or
// not, join, normalise, resolve. (Well-known directories come from the platform backend.)

#include "shell/bridge/bridge_dispatcher.h"

namespace ordavo::shell::bridge {

void add_path_commands(BridgeDispatcher& dispatcher);

}  // namespace ordavo::shell::bridge
