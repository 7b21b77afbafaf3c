#pragma once
// The rows of a capability table: which window and which page origin may call which command
// through the script bridge. Grants only: a row allows its command once the calling window's label
// matches one of its window patterns and the calling page's origin matches its origin rule. The
// program's own table is data of the configuration; the shell only checks calls against it.
// Complete at start-up, never changed, read by any thread without a lock.

#include <string>
#include <vector>

namespace ordavo::shell {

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

}  // namespace ordavo::shell
