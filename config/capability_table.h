#pragma once
// CAPABILITY_TABLE: which window and which page origin may call which shell command through the
// script bridge, as rows of the shell's grant type (shell/capability_grants.h). There are no
// denials and no scopes. The rows themselves are data (capability_table.cpp); the hosts of the
// remote rules come from the build settings. Complete at start-up, never changed, read by any
// thread without a lock.

#include <string>

#include "shell/capability_grants.h"

namespace ordavo::config {

// The rows' types belong to the shell, which checks every bridge call against them.
using shell::CapabilityTable;
using shell::CommandGrant;
using shell::OriginRule;

// The table for a service whose demo host and .com domain are these (each may carry ":port").
CapabilityTable make_capability_table(const std::string& demo_host, const std::string& com_domain);

// The program's table, from the build settings (ORDAVO_DEMO_HOST, the first of
// ORDAVO_SERVICE_DOMAINS). Built once on first use.
const CapabilityTable& capability_table();

}  // namespace ordavo::config
