#pragma once
// CAPABILITY_TABLE: which window and which page origin may call which shell command through the
// script bridge. Complete at start-up, never changed, read by any thread without a lock.
//
// Grants only: a row allows its command once the calling window's label matches one of its window
// patterns and the calling page's origin matches its origin rule. There are no denials and no
// scopes. The rows themselves are data (capability_table.cpp); the hosts of the remote rules
// come from the build settings.

#include <string>
#include <vector>

namespace ordavo::config {

// Where a call may come from: the program's own embedded pages, or remote pages whose origin a
// URL pattern accepts. The pattern is the subset the table needs: the scheme exactly; the host
// exactly, or "*." followed by a domain for every subdomain of it at any depth (not the domain
// itself); the port exactly (empty: the scheme's default port); every path ("/*").
struct OriginRule {
  enum class Kind { EmbeddedPages, Remote };
  Kind kind = Kind::EmbeddedPages;
  std::string scheme;  // Remote only
  std::string host;    // Remote only: "demo.example.com" or "*.example.com"
  std::string port;    // Remote only
  std::string path = "/*";

  static OriginRule embedded_pages() { return {}; }
  static OriginRule remote(std::string scheme, std::string host, std::string port = {}) {
    return {Kind::Remote, std::move(scheme), std::move(host), std::move(port), "/*"};
  }
};

struct CommandGrant {
  std::string command;               // "plugin.command", as the bridge names it
  std::vector<std::string> windows;  // window-label patterns; matched exactly
  OriginRule origin;
};

using CapabilityTable = std::vector<CommandGrant>;

// The table for a service whose demo host and .com domain are these (each may carry ":port").
CapabilityTable make_capability_table(const std::string& demo_host, const std::string& com_domain);

// The program's table, from the build settings (ORDAVO_DEMO_HOST, the first of
// ORDAVO_SERVICE_DOMAINS). Built once on first use.
const CapabilityTable& capability_table();

}  // namespace ordavo::config
